// Captures what in-process code prints on standard output, for unit tests of
// the console text (error lines) without running the program.
#ifndef QUILTA_TESTS_SUPPORT_CAPTURE_H_
#define QUILTA_TESTS_SUPPORT_CAPTURE_H_

#include <functional>
#include <string>

// Runs body with standard output sent to a temporary file and returns every
// byte body printed. Standard output is restored afterwards.
std::string capture_stdout(const std::function<void()> &body);

#endif  // QUILTA_TESTS_SUPPORT_CAPTURE_H_
