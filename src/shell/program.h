// The program's name and version, and its entry.
#ifndef QUILTA_SHELL_PROGRAM_H_
#define QUILTA_SHELL_PROGRAM_H_

#include <cstdint>

#include "io/errors.h"  // PROGRAM_NAME, printed in the banner

// Major number in the high byte, minor in the low: 1.10.
constexpr std::uint16_t PROGRAM_VERSION = 0x010A;
// Longest input name taken from the command line; input_name holds a NUL more.
constexpr int INPUT_NAME_MAX = 79;

// True when arg asks for the usage text: -?, /?, -h, /h or --help, in any
// case. Both programs read it so.
bool asks_for_usage(const char *arg);

// The whole program on the argument words after its own name; returns the
// exit status: 2 for a command line it cannot run (a mistyped switch, -ND
// with -NM, -NM without a file name), having done nothing; 1 after an error
// line or the version refusal; 0 when the run did all that the switches
// asked, or showed the usage text or the version on request.
int quilta_main(int argc, char **argv);

#endif  // QUILTA_SHELL_PROGRAM_H_
