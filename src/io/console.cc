// Console output over stdio.
#include "io/console.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Whether a console write failed since con_take_failure: one flag for the
// one standard output, as stdio keeps its own.
bool write_failed = false;

}  // namespace

void con_print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (std::vfprintf(stdout, format, args) < 0) write_failed = true;
  va_end(args);
  if (std::fflush(stdout) != 0) write_failed = true;
}

void con_text(const char *text) {
  if (std::fputs(text, stdout) < 0) write_failed = true;
  if (std::fflush(stdout) != 0) write_failed = true;
}

bool con_take_failure() {
  const bool failed = write_failed || std::ferror(stdout);
  write_failed = false;
  std::clearerr(stdout);
  return failed;
}
