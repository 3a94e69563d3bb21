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
#include "merge/locate_begin.h"
#include "merge/merge_parts.h"

char input_name[INPUT_NAME_MAX + 1];
std::int16_t opt_no_decode = 0;
std::int16_t opt_keep_parts = 0;
std::int16_t opt_no_merge = 0;

namespace {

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

// True when arg is word, ignoring ASCII case.
bool same_word(const char *arg, const char *word) {
  for (; *word != 0; ++arg, ++word) {
    unsigned char a = static_cast<unsigned char>(*arg);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (a != static_cast<unsigned char>(*word)) return false;
  }
  return *arg == 0;
}

bool asks_for_usage(const char *arg) {
  for (const char *word : {"-?", "/?", "-h", "/h", "--help"})
    if (same_word(arg, word)) return true;
  return false;
}

// Reads the switches; false when the run must end, with *status set. A
// mistyped switch anywhere ends the run before anything is done, even after
// a request for the usage text or the version: a slip such as -NL for -NK
// must never run a job that deletes the pieces.
bool read_command_line(int argc, char **argv, int *status) {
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
    std::strcpy(input_name, argv[1]);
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
    if (same_word(arg, "--version")) {
      version_asked = true;
      continue;
    }
    if (arg[1] != 'N' && arg[1] != 'n') {
      mistyped = true;
      continue;
    }
    // The third character chooses; any after it are passed over.
    switch (arg[2]) {
      case 'D': case 'd': opt_no_decode = 1; break;
      case 'K': case 'k': opt_keep_parts = 1; break;
      case 'M': case 'm': opt_no_merge = 1; break;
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
  if (opt_no_decode && opt_no_merge) {
    last_error = ERR_OPTION_CONFLICT;
    show_error(PROGRAM_NAME);
    *status = EXIT_USAGE;
    return false;
  }
  if (opt_no_merge && input_name[0] == 0) {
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

}  // namespace

int run_parts() {
  // The pieces are deleted only on the strength of a file flushed to stable
  // storage: the output, or temp.uue under -ND. Runs that delete nothing
  // flush nothing.
  const bool removes = !opt_no_merge && !opt_keep_parts;
  std::uint16_t count = 0;
  if (!opt_no_merge) {
    count = merge_parts(removes && opt_no_decode);
    if (count == 0) return EXIT_FAILED;
  }
  if (!opt_no_decode &&
      !decode_file(opt_no_merge ? input_name : MERGED_NAME, count, removes))
    return EXIT_FAILED;
  if (!removes) return EXIT_DONE;
  return remove_parts(count) ? EXIT_DONE : EXIT_FAILED;
}

void reset_run_state() {
  last_error = 0;
  in_pos = in_avail = out_len = 0;
  input_name[0] = 0;
  opt_no_decode = opt_keep_parts = opt_no_merge = 0;
  set_encoding_profile(0);
}

namespace {

// The run itself; quilta_main adds what the console met.
int run_main(int argc, char **argv) {
  con_print("\r%s %u.%02u\n%s\n\n", PROGRAM_NAME, PROGRAM_VERSION >> 8, PROGRAM_VERSION & 0xFF,
            NOTICE);
  if (os_version().major < 3) {
    con_text("DOS 3.00 or above required\n");
    return EXIT_FAILED;
  }
  reset_run_state();
  if (int status = EXIT_DONE; !read_command_line(argc, argv, &status)) return status;
  in_buf = io_alloc(IO_BUF_SIZE);
  if (in_buf == nullptr) {
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return EXIT_FAILED;
  }
  out_buf = io_alloc(IO_BUF_SIZE);
  if (out_buf == nullptr) {
    io_free(in_buf);
    in_buf = nullptr;
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return EXIT_FAILED;
  }
  const int status = run_parts();
  io_free(in_buf);
  io_free(out_buf);
  in_buf = out_buf = nullptr;
  return status;
}

}  // namespace

int quilta_main(int argc, char **argv) {
  io_start();
  (void)con_take_failure();
  const int status = run_main(argc, argv);
  file_unlock_set();
  // Text that never reached standard output (a full device, a closed pipe)
  // is a failure the caller must see, though the work was done.
  return con_take_failure() && status == EXIT_DONE ? EXIT_FAILED : status;
}
