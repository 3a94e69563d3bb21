// The program's own error codes and the one printer of error lines.
#ifndef QUILTA_SHELL_ERRORS_H_
#define QUILTA_SHELL_ERRORS_H_

#include <cstdint>

constexpr std::int16_t ERR_NO_MEMORY = -200;
constexpr std::int16_t ERR_NO_BEGIN = -199;
constexpr std::int16_t ERR_NO_END = -198;
constexpr std::int16_t ERR_NO_DATA = -197;
constexpr std::int16_t ERR_INPUT_FILE = -196;
constexpr std::int16_t ERR_OPTION_CONFLICT = -195;
constexpr std::int16_t ERR_OUTPUT_FILE = -194;
constexpr std::int16_t ERR_PART_ORDER = -193;

// The message for an error number; "Unknown error" for any number without one.
const char *error_message(std::int16_t number);

// Prints "\r<name>: <message for last_error>\n". Never changes last_error.
void show_error(const char *name);

#endif  // QUILTA_SHELL_ERRORS_H_
