// Files written by sharutils' "uuencode -m", the tests' base64 oracle: a
// real encoder, run on each payload in a scratch directory.
#ifndef QUILTA_TESTS_SUPPORT_UUENCODE_M_H_
#define QUILTA_TESTS_SUPPORT_UUENCODE_M_H_

#include <string>
#include <vector>

// The path of sharutils' uuencode; empty when it is not installed.
std::string uuencode_path();

// payload as "uuencode -m" writes it under name: the begin-base64 line with
// the mode given, the base64 lines, "====", each line ended by LF.
std::string uuencode_m(const std::string &payload, const std::string &name,
                       const std::string &mode = "644");

#define SKIP_WITHOUT_UUENCODE()                                                    \
  do {                                                                             \
    if (uuencode_path().empty())                                                   \
      GTEST_SKIP() << "sharutils uuencode is not installed (Debian: sharutils)"; \
  } while (0)

#endif  // QUILTA_TESTS_SUPPORT_UUENCODE_M_H_
