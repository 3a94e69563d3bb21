// Console output over stdio.
#include "io/console.h"

#include <cstdarg>
#include <cstdio>

void con_print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

void con_text(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}
