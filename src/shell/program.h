// The program's name and version, and the flags the command line sets.
#ifndef QUILTA_SHELL_PROGRAM_H_
#define QUILTA_SHELL_PROGRAM_H_

#include <cstdint>

#include "io/errors.h"  // PROGRAM_NAME, printed in the banner

// Major number in the high byte, minor in the low: 1.10.
constexpr std::uint16_t PROGRAM_VERSION = 0x010A;
// Longest input name taken from the command line; input_name holds a NUL more.
constexpr int INPUT_NAME_MAX = 79;

// First command-line argument when it is not a switch; empty otherwise.
extern char input_name[INPUT_NAME_MAX + 1];
// -ND: stop after joining. Set by the command line, 0 or 1.
extern std::int16_t opt_no_decode;
// -NK: keep the pieces. Set by the command line, 0 or 1.
extern std::int16_t opt_keep_parts;
// -NM: decode input_name, no merge. Set by the command line, 0 or 1.
extern std::int16_t opt_no_merge;

// Gives every piece of state a run shares its start value: no error, empty
// buffers, no input name, no switches, the uu profile. The entry calls it
// before it reads the command line; anything that runs a stage on its own
// (a test, a fuzz target) calls it first too.
void reset_run_state();

// Runs the merge, decode and removal stages as the switches select. Returns
// the exit status: 1 when a stage printed an error line, else 0.
int run_parts();

// The whole program on the argument words after its own name; returns the
// exit status: 2 for a command line it cannot run (a mistyped switch, -ND
// with -NM, -NM without a file name), having done nothing; 1 after an error
// line or the version refusal; 0 when the run did all that the switches
// asked, or showed the usage text or the version on request.
int quilta_main(int argc, char **argv);

#endif  // QUILTA_SHELL_PROGRAM_H_
