// The begin-line locator: one read of the file's first BEGIN_WINDOW bytes
// into a scratch block of its own, so the line reader's state is untouched.
#include "merge/locate_begin.h"

#include "io/buffers.h"
#include "io/char_class.h"
#include "io/file_ops.h"
#include "shell/errors.h"
#include "shell/program.h"

std::int16_t xx_mode = 0;
unsigned char full_line_char = 'M';
unsigned char zero_line_char = '`';

namespace {

bool is_print(unsigned char byte) { return (char_class[byte] & CC_PRINT) != 0; }
bool is_eol(unsigned char byte) { return (char_class[byte] & CC_EOL) != 0; }

}  // namespace

std::int16_t locate_begin(const char *report_name, char *out_name, std::int16_t file,
                          std::int32_t *position, std::int16_t at_begin_line) {
  unsigned char *win = io_alloc(BEGIN_WINDOW + 1);
  if (win == nullptr) [[unlikely]] {
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return 0;
  }
  *position = 0;
  std::int16_t found = 0;
  int n = file_read(file, win, BEGIN_WINDOW);
  if (n <= 0) {
    // An empty file has failed nothing: the line shows what last_error held.
    show_error(report_name);
    n = 0;
  }
  // The NUL behind the window stops every comparison at its end.
  win[n] = 0;
  int i = 0;
  while (i < n && win[i] != 0) {
    if (win[i] != 'b' || (i > 0 && !is_eol(win[i - 1]))) {
      ++i;
      continue;
    }
    const char *rest = "egin ";
    int k = 0;
    while (k < 5 && win[i + 1 + k] == static_cast<unsigned char>(rest[k])) ++k;
    if (k < 5) {
      ++i;
      continue;
    }
    const int begin_at = i;
    // Past "begin " and four bytes left unread (the mode and its blank).
    int j = i + 10;
    while (j < n && win[j] == ' ') ++j;
    if (j >= n || !is_print(win[j])) {
      i = j + 1;
      continue;
    }
    int name_len = 0;
    while (name_len < BEGIN_NAME_MAX && j < n && is_print(win[j])) out_name[name_len++] = static_cast<char>(win[j++]);
    out_name[name_len] = 0;
    found = 1;
    // The rest of the begin line (a name cut at 13 bytes, or bytes behind a
    // byte that ended the name) is neither data nor the profile's sign.
    while (j < n && !is_eol(win[j])) ++j;
    // Then past line ends, blank lines and control bytes to the first
    // printable byte that is not a space.
    while (j < n && (is_eol(win[j]) || win[j] == ' ' || !is_print(win[j]))) ++j;
    if (win[j] == 'h') {
      xx_mode = 1;
      full_line_char = 'h';
      zero_line_char = '+';
    } else {
      xx_mode = 0;
      full_line_char = 'M';
      zero_line_char = '`';
    }
    *position = at_begin_line ? begin_at : j;
    break;
  }
  io_free(win);
  if (!found) {
    last_error = ERR_NO_BEGIN;
    show_error(report_name);
  }
  return found;
}
