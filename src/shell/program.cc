// The entry and the run driver: banner, version test, switches, buffers,
// then the merge, decode and removal stages in their fixed order. The exit
// status is 2 for a command line that cannot be run as typed (which does
// nothing), 1 when the run printed an error line or the version refusal,
// and 0 when it did all that the switches asked (or showed the usage text or
// the version on request), so that a script can act on it.
#include "shell/program.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "decode/decode_file.h"
#include "io/buffers.h"
#include "io/console.h"
#include "io/errors.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/merge_parts.h"

bool asks_for_usage(const char *arg) {
  for (const char *word : {"-?", "/?", "-h", "/h", "--help"})
    if (names_match(arg, word)) return true;
  return false;
}

namespace {

// Everything one run holds, made when the run starts and dropped when it
// ends, so that a run in the same process as another (a test, a fuzz target)
// starts clean.
struct run_state {
  char input_name[INPUT_NAME_MAX + 1] = {};  // first argument when not a switch; else empty
  std::int16_t opt_no_decode = 0;            // -ND: stop after joining
  std::int16_t opt_keep_parts = 0;           // -NK: keep the pieces
  std::int16_t opt_no_merge = 0;             // -NM: decode input_name, no merge
  line_reader reader;                        // every stage's reads
  output_buffer writer;                      // every stage's writes
};

constexpr const char *NOTICE = "Joins uu and xx files sent in pieces, and decodes them.";

constexpr const char *USAGE =
    "usage:\n  quilta [input file] [switches]\n\n"
    "  -NK    Don't remove PART.nnn files after merging them.\n\n"
    "  -ND    Don't decode merged file.\n\n"
    "  -NM    Decode specified file and exit (no merge).\n\n";

bool is_switch(const char *arg) { return arg[0] == '-' || arg[0] == '/'; }

// Exit statuses.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
// The command line cannot be run as typed; nothing was done. Kept apart from
// a failed run so that a script can tell a typing error from its outcome.
constexpr int EXIT_USAGE = 2;

// Reads the switches; false when the run must end, with *status set. A
// mistyped switch anywhere ends the run before anything is done, even after
// a request for the usage text or the version: a slip such as -NL for -NK
// must never run a job that deletes the pieces.
bool read_command_line(run_state &run, int argc, char **argv, int *status) {
  int first = 1;
  if (argc > 1 && !is_switch(argv[1])) {
    // A longer name is refused, never cut short: a shorter name could open
    // a different file.
    if (std::strlen(argv[1]) > INPUT_NAME_MAX) {
      last_error = DOS_FILE_NOT_FOUND;
      show_error(argv[1]);
      *status = EXIT_FAILED;
      return false;
    }
    std::strcpy(run.input_name, argv[1]);
    first = 2;
  }
  bool mistyped = false, usage_asked = false, version_asked = false;
  for (int k = first; k < argc; ++k) {
    const char *arg = argv[k];
    if (!is_switch(arg)) continue;
    if (asks_for_usage(arg)) {
      usage_asked = true;
      continue;
    }
    if (names_match(arg, "--version")) {
      version_asked = true;
      continue;
    }
    if (arg[1] != 'N' && arg[1] != 'n') {
      mistyped = true;
      continue;
    }
    // The third character chooses; any after it are passed over.
    switch (arg[2]) {
      case 'D': case 'd': run.opt_no_decode = 1; break;
      case 'K': case 'k': run.opt_keep_parts = 1; break;
      case 'M': case 'm': run.opt_no_merge = 1; break;
      default: mistyped = true; break;
    }
  }
  if (mistyped || usage_asked) {
    con_text(USAGE);
    *status = mistyped ? EXIT_USAGE : EXIT_DONE;
    return false;
  }
  // The banner, already printed, is the version.
  if (version_asked) {
    *status = EXIT_DONE;
    return false;
  }
  if (run.opt_no_decode && run.opt_no_merge) {
    last_error = ERR_OPTION_CONFLICT;
    show_error(PROGRAM_NAME);
    *status = EXIT_USAGE;
    return false;
  }
  if (run.opt_no_merge && run.input_name[0] == 0) {
    con_text(USAGE);
    *status = EXIT_USAGE;
    return false;
  }
  return true;
}

// Deletes PART.001 to PART.<count>; false after a failed check or delete,
// which ends the removal with its error line. Every piece is first checked
// to be the file the merge read (a piece still being written has grown),
// so that a change stops the removal before anything is deleted; the
// delete itself refuses a piece that changed since, so its new lines are
// never lost.
bool remove_parts(std::uint16_t count) {
  char part_name[128];
  con_print("Removing segments 1-%u.. ", static_cast<unsigned>(count));
  for (unsigned k = 1; k <= count; ++k) {
    std::snprintf(part_name, sizeof part_name, "PART.%03u", k);
    if (file_check_unchanged(part_name) != 0) {
      con_text("\n\n");
      show_error(part_name);
      return false;
    }
  }
  for (unsigned k = 1; k <= count; ++k) {
    std::snprintf(part_name, sizeof part_name, "PART.%03u", k);
    if (file_delete(part_name) != 0) {
      con_text("\n\n");
      show_error(part_name);
      return false;
    }
  }
  con_text("done\n");
  return true;
}

// Runs the merge, decode and removal stages as the switches select. Returns
// the exit status: 1 when a stage printed an error line, else 0.
int run_parts(run_state &run) {
  // The pieces are deleted only on the strength of a file flushed to stable
  // storage: the output, or temp.uue under -ND. Runs that delete nothing
  // flush nothing.
  const bool removes = !run.opt_no_merge && !run.opt_keep_parts;
  std::uint16_t count = 0;
  if (!run.opt_no_merge) {
    count = merge_parts(run.reader, run.writer, removes && run.opt_no_decode);
    if (count == 0) return EXIT_FAILED;
  }
  if (!run.opt_no_decode &&
      !decode_file(run.opt_no_merge ? run.input_name : MERGED_NAME, count, removes, run.reader,
                   run.writer))
    return EXIT_FAILED;
  if (!removes) return EXIT_DONE;
  return remove_parts(count) ? EXIT_DONE : EXIT_FAILED;
}

// The run itself; quilta_main adds what the console met.
int run_main(int argc, char **argv) {
  con_print("\r%s %u.%02u\n%s\n\n", PROGRAM_NAME, PROGRAM_VERSION >> 8, PROGRAM_VERSION & 0xFF,
            NOTICE);
  if (os_version().major < 3) {
    con_text("DOS 3.00 or above required\n");
    return EXIT_FAILED;
  }
  last_error = 0;
  run_state run;
  if (int status = EXIT_DONE; !read_command_line(run, argc, argv, &status)) return status;
  run.reader.in_buf = io_alloc(IO_BUF_SIZE);
  if (run.reader.in_buf == nullptr) {
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return EXIT_FAILED;
  }
  run.writer.out_buf = io_alloc(OUT_BUF_SIZE);
  run.writer.flush_mark = out_flush_mark();
  if (run.writer.out_buf == nullptr) {
    io_free(run.reader.in_buf);
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return EXIT_FAILED;
  }
  const int status = run_parts(run);
  io_free(run.reader.in_buf);
  io_free(run.writer.out_buf);
  return status;
}

}  // namespace

int quilta_main(int argc, char **argv) {
  io_start();
  (void)con_take_failure();
  const int status = run_main(argc, argv);
  file_unlock_set();
  io_finish();
  // Text that never reached standard output (a full device, a closed pipe)
  // is a failure the caller must see, though the work was done.
  return con_take_failure() && status == EXIT_DONE ? EXIT_FAILED : status;
}
