// The entry and the run driver: banner, version test, switches, buffers,
// then the merge, decode and removal stages in their fixed order. The exit
// status is 0 on every path: callers read the console text.
#include "shell/program.h"

#include <cstdio>
#include <cstring>

#include "decode/decode_file.h"
#include "io/buffers.h"
#include "io/console.h"
#include "io/file_ops.h"
#include "merge/locate_begin.h"
#include "merge/merge_parts.h"
#include "shell/errors.h"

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

// Reads the switches; false when the run must end (usage text or a refused
// name already printed).
bool read_command_line(int argc, char **argv) {
  int first = 1;
  if (argc > 1 && !is_switch(argv[1])) {
    // A longer name is refused, never cut short: a shorter name could open
    // a different file.
    if (std::strlen(argv[1]) > INPUT_NAME_MAX) {
      last_error = DOS_FILE_NOT_FOUND;
      show_error(argv[1]);
      return false;
    }
    std::strcpy(input_name, argv[1]);
    first = 2;
  }
  for (int k = first; k < argc; ++k) {
    const char *arg = argv[k];
    if (!is_switch(arg)) continue;
    if (arg[1] != 'N' && arg[1] != 'n') {
      con_text(USAGE);
      return false;
    }
    switch (arg[2]) {
      case 'D': case 'd': opt_no_decode = 1; break;
      case 'K': case 'k': opt_keep_parts = 1; break;
      case 'M': case 'm': opt_no_merge = 1; break;
      default: break;
    }
  }
  return true;
}

// Deletes PART.001 to PART.<count>, all but one whose name is the decoded
// file's (made) ignoring case: the sender may have named the output like a
// piece, and as the file layer matches names ignoring case, deleting that
// piece would delete the file just decoded. Its lines are kept in temp.uue.
void remove_parts(std::uint16_t count, const char *made) {
  char part_name[128];
  con_print("Removing segments 1-%u.. ", static_cast<unsigned>(count));
  for (unsigned k = 1; k <= count; ++k) {
    std::snprintf(part_name, sizeof part_name, "PART.%03u", k);
    if (names_match(part_name, made)) continue;
    if (file_delete(part_name) != 0) {
      con_text("\n\n");
      show_error(part_name);
      return;
    }
  }
  con_text("done\n");
}

}  // namespace

void run_parts() {
  std::uint16_t count = 0;
  if (!opt_no_merge) {
    count = merge_parts();
    if (count == 0) return;
  }
  std::int16_t decoded = 1;
  char made[OUTPUT_NAME_MAX + 1] = "";
  if (!opt_no_decode) decoded = decode_file(opt_no_merge ? input_name : MERGED_NAME, made);
  if (opt_no_merge || !decoded || opt_keep_parts) return;
  remove_parts(count, made);
}

int quilta_main(int argc, char **argv) {
  con_print("\r%s %u.%02u\n%s\n\n", PROGRAM_NAME, PROGRAM_VERSION >> 8, PROGRAM_VERSION & 0xFF,
            NOTICE);
  if (os_version().major < 3) {
    con_text("DOS 3.00 or above required\n");
    return 0;
  }
  input_name[0] = 0;
  opt_no_decode = opt_keep_parts = opt_no_merge = 0;
  xx_mode = 0;
  full_line_char = 'M';
  zero_line_char = '`';
  if (!read_command_line(argc, argv)) return 0;
  if (opt_no_decode && opt_no_merge) {
    last_error = ERR_OPTION_CONFLICT;
    show_error(PROGRAM_NAME);
    return 0;
  }
  in_buf = io_alloc(IO_BUF_SIZE);
  if (in_buf == nullptr) {
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return 0;
  }
  out_buf = io_alloc(IO_BUF_SIZE);
  if (out_buf == nullptr) {
    io_free(in_buf);
    in_buf = nullptr;
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return 0;
  }
  run_parts();
  io_free(in_buf);
  io_free(out_buf);
  in_buf = out_buf = nullptr;
  return 0;
}
