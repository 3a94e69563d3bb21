// The begin-line locator: one read of the file's first BEGIN_WINDOW bytes
// into a scratch block of its own, so the line reader's state is untouched.
#include "format/locate_begin.h"

#include <cstring>

#include "format/data_line.h"
#include "format/yenc_line.h"
#include "io/buffers.h"
#include "io/char_class.h"
#include "io/errors.h"
#include "io/file_ops.h"

namespace {

bool is_print(unsigned char byte) { return (char_class[byte] & CC_PRINT) != 0; }
bool is_eol(unsigned char byte) { return (char_class[byte] & CC_EOL) != 0; }
bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
// A name holds no control byte: nothing below 32 is ever printed or created.
// Bytes 128 to 255 belong to it (names in UTF-8).
bool is_name_byte(unsigned char byte) { return byte >= 32; }

// Whether the len bytes at line fit as a data line of the encoding xx
// selects; in uu a short line's own trailing blanks count in, since there
// a space is a character (and a mailer may have added more).
bool fits(const unsigned char *line, int len, std::int16_t xx) {
  const data_line_shape shape = data_line(line, len, xx);
  if (shape.fit == DATA_FITS) return true;
  if (xx || shape.fit != DATA_SHORT) return false;
  return shape.chars + shape.blanks >= data_chars_needed(shape.count);
}

// The encoding of the first line from win + at on, up to win + n, that
// fits as a data line of either encoding: xx when it fits xx and not uu (a
// short xx line may start with any count) or starts like a full xx line; uu
// for every other line. A text line in front of the data chooses nothing.
// When no line in the window fits (the data damaged from their first line),
// a first line that starts like a full xx line says xx, so that the xx
// decoder finds the damage; anything else says uu.
std::int16_t encoding_from(const unsigned char *win, int at, int n) {
  const std::int16_t unsure = at < n && win[at] == 'h' ? 1 : 0;
  while (at < n) {
    int end = at;
    while (end < n && !is_eol(win[end])) ++end;
    const unsigned char *line = win + at;
    const int len = end - at;
    const bool uu = fits(line, len, 0), xx = fits(line, len, 1);
    if (xx && (!uu || line[0] == 'h')) return 1;
    if (uu) return 0;
    at = end + 1;
  }
  return unsure;
}

}  // namespace

int begin_name_start(const unsigned char *line, int len, bool *base64) {
  // "begin-base64" and a blank, as "uuencode -m" writes it, or "begin ".
  int from;
  if (len >= 13 && std::memcmp(line, "begin-base64 ", 13) == 0) from = 13;
  else if (len >= 6 && std::memcmp(line, "begin ", 6) == 0) from = 6;
  else return -1;
  const auto is_blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  int j = from;
  while (j < len && is_digit(line[j])) ++j;
  if (j < len && !is_blank(line[j]) && !is_eol(line[j])) j = from;
  while (j < len && is_blank(line[j])) ++j;
  if (j >= len || !is_name_byte(line[j])) return -1;
  if (base64 != nullptr) *base64 = from == 13;
  return j;
}

std::int16_t locate_begin(const char *report_name, char *out_name, std::int16_t file,
                          std::int32_t *position, std::int16_t at_begin_line,
                          encoding_profile *profile, part_mark_reader *marks, bool *no_begin) {
  unsigned char *win = io_alloc(BEGIN_WINDOW + 1);
  if (win == nullptr) [[unlikely]] {
    last_error = ERR_NO_MEMORY;
    show_error(PROGRAM_NAME);
    return 0;
  }
  *position = 0;
  std::int16_t found = 0;
  int n = file_read(file, win, BEGIN_WINDOW);
  const bool window_read = n > 0;
  if (n <= 0) {
    // An empty file has failed nothing: the line shows what last_error held.
    show_error(report_name);
    n = 0;
  }
  // The NUL behind the window stops every comparison at its end.
  win[n] = 0;
  int i = 0;
  while (i < n && win[i] != 0) {
    if (win[i] == '=' && (i == 0 || is_eol(win[i - 1]))) {
      int end = i;
      while (end < n && !is_eol(win[end])) ++end;
      yenc_begin yb;
      if (parse_ybegin(win + i, end - i, &yb) && yb.name_len > 0) {
        const int name_len = yb.name_len < BEGIN_NAME_MAX ? yb.name_len : BEGIN_NAME_MAX;
        std::memcpy(out_name, win + i + yb.name_at, static_cast<std::size_t>(name_len));
        out_name[name_len] = 0;
        found = 1;
        *profile = YENC_PROFILE;
        if (marks != nullptr) {
          marks->lines(win, i);
          marks->skip_line();
        }
        *position = i;
        break;
      }
    }
    if (win[i] != 'b' || (i > 0 && !is_eol(win[i - 1]))) {
      ++i;
      continue;
    }
    const int begin_at = i;
    bool base64 = false;
    const int name_from = begin_name_start(win + i, n - i, &base64);
    if (name_from < 0) {
      ++i;
      continue;
    }
    const int name_at = i + name_from;
    int j = name_at;
    while (j - name_at < BEGIN_NAME_MAX && j < n && is_name_byte(win[j])) ++j;
    // Spaces at the end are a mailer's or an encoder's, not the name's.
    int name_len = j - name_at;
    while (win[name_at + name_len - 1] == ' ') --name_len;
    std::memcpy(out_name, win + name_at, static_cast<std::size_t>(name_len));
    out_name[name_len] = 0;
    found = 1;
    // The rest of the begin line (bytes behind a control byte that ended
    // the name) is neither data nor the profile's sign.
    while (j < n && !is_eol(win[j])) ++j;
    // Then past line ends, blank lines and control bytes to the first
    // printable byte that is not a space.
    while (j < n && (is_eol(win[j]) || win[j] == ' ' || !is_print(win[j]))) ++j;
    *profile = base64 ? BASE64_PROFILE : profile_for(encoding_from(win, j, n));
    if (marks != nullptr) {
      marks->lines(win, begin_at);
      // The begin line carries no mark, and ends a Subject: in front of it.
      marks->skip_line();
    }
    *position = at_begin_line ? begin_at : j;
    break;
  }
  io_free(win);
  if (!found && window_read && no_begin != nullptr) {
    *no_begin = true;
  } else if (!found) {
    last_error = ERR_NO_BEGIN;
    show_error(report_name);
  }
  return found;
}
