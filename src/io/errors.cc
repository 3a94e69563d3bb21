// The error table, keyed by MS-DOS numbers and by the program's own codes.
#include "io/errors.h"

#include "io/console.h"
#include "io/file_ops.h"

namespace {

constexpr const char *UNKNOWN = "Unknown error";

// MS-DOS numbers 0 to 12; only these five have a message of their own.
constexpr const char *DOS_MESSAGES[13] = {
    UNKNOWN, UNKNOWN, "File or path not found", UNKNOWN, "Too many open files",
    "Access denied", "Invalid file handle", UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN,
    "Access code is invalid"};

// The program's own codes, from ERR_NO_MEMORY (-200) to ERR_SIZE (-190).
constexpr const char *OWN_MESSAGES[11] = {
    "Memory allocation error", "No 'begin' found", "No 'end' found",
    "No encoded data found in segment", "Input file error",
    "Can't specify both -ND and -NM", "Output file error",
    "Part out of order or missing", "Damaged data line", "Checksum error", "Size mismatch"};

}  // namespace

const char *error_message(std::int16_t number) {
  if (number >= 0 && number <= 12) return DOS_MESSAGES[number];
  if (number == DOS_FILE_EXISTS) return "File exists";
  if (number >= ERR_NO_MEMORY && number <= ERR_SIZE) return OWN_MESSAGES[number + 200];
  return UNKNOWN;
}

void show_error(const char *name) {
  con_print("\r%s: ", name);
  con_text(error_message(last_error));
  con_text("\n");
}
