// The program's own error codes, its name, and the one printer of error
// lines: every layer reports through it, so it sits at the bottom with the
// file operations whose numbers it prints.
#ifndef QUILTA_IO_ERRORS_H_
#define QUILTA_IO_ERRORS_H_

#include <cstdint>

// Printed in the banner and named on every error line that concerns no file.
constexpr const char *PROGRAM_NAME = "Quilta";

constexpr std::int16_t ERR_NO_MEMORY = -200;
constexpr std::int16_t ERR_NO_BEGIN = -199;
constexpr std::int16_t ERR_NO_END = -198;
constexpr std::int16_t ERR_NO_DATA = -197;
constexpr std::int16_t ERR_INPUT_FILE = -196;
constexpr std::int16_t ERR_OPTION_CONFLICT = -195;
constexpr std::int16_t ERR_OUTPUT_FILE = -194;
constexpr std::int16_t ERR_PART_ORDER = -193;
// A line shaped like data stood among the data without fitting.
constexpr std::int16_t ERR_DAMAGED = -192;
// A CRC that the data carry is not that of the bytes decoded.
constexpr std::int16_t ERR_CHECKSUM = -191;
// A size that the data carry is not the number of bytes decoded.
constexpr std::int16_t ERR_SIZE = -190;

// The message for an error number; "Unknown error" for any number without one.
const char *error_message(std::int16_t number);

// Prints "\r<name>: <message for last_error>\n". Never changes last_error.
void show_error(const char *name);

#endif  // QUILTA_IO_ERRORS_H_
