// The begin-line locator and the encoding profile it finds.
#ifndef QUILTA_FORMAT_LOCATE_BEGIN_H_
#define QUILTA_FORMAT_LOCATE_BEGIN_H_

#include <cstdint>

#include "format/data_line.h"  // xx_alphabet
#include "format/part_mark.h"

// Bytes searched for the begin line at the start of a file.
constexpr int BEGIN_WINDOW = 4096;
// Longest name taken from a begin line: a name is never cut, and it lies in
// the window. out_name holds one more byte.
constexpr int BEGIN_NAME_MAX = BEGIN_WINDOW;

// What the begin line's data say about their encoding: the encoding profile
// that the merger and the decode driver act on.
struct encoding_profile {
  std::int16_t xx_mode = 0;            // 1 for xx data, 0 for uu
  unsigned char full_line_char = 'M';  // first byte of a data line carrying 45 bytes
  unsigned char zero_line_char = '`';  // first byte of the data line carrying none
  // 1 for base64 data behind a begin-base64 line (xx_mode 0, and no count
  // characters: base64_run judges the lines), 0 for uu and xx.
  std::int16_t base64 = 0;
  // 1 for a yEnc posting, which its =ybegin line begins (xx_mode 0, base64
  // 0, no count characters: the yEnc decoder reads and checks the parts).
  std::int16_t yenc = 0;
};

// The profile of xx data (xx 1) or of uu (0).
constexpr encoding_profile profile_for(std::int16_t xx) {
  return xx ? encoding_profile{1, 'h', '+', 0, 0} : encoding_profile{0, 'M', '`', 0, 0};
}

// The profile of base64 data. No line starts with a NUL, so neither of its
// count characters starts a uu or xx data line.
constexpr encoding_profile BASE64_PROFILE = {0, 0, 0, 1, 0};

// The profile of yEnc data, likewise without count characters.
constexpr encoding_profile YENC_PROFILE = {0, 0, 0, 0, 1};

// Where the name of the begin line at line (len bytes, its line end
// included or not) starts: "begin " (or "begin-base64 ", which base64 data
// follow; *base64, when given, says which), then a mode (the digits that a
// blank or the line's end ends; there may be none), blanks (spaces or
// tabs), and the name's first byte, which is 32 or above. -1 when the line
// is no begin line or names nothing ("begin 644" alone): no byte of the next
// line is ever taken for a name. "begin 2024.txt" names 2024.txt.
int begin_name_start(const unsigned char *line, int len, bool *base64 = nullptr);

// Finds the begin line in the first BEGIN_WINDOW bytes of file, read from its
// current position (which must be its start). The name follows the mode (the
// digits behind "begin ", ended by a blank; there may be none) and its
// spaces, and runs to the line end, trailing spaces left out; a byte below 32
// ends it early. On success copies the name (at most BEGIN_NAME_MAX bytes and
// a NUL) to out_name, sets *profile (BASE64_PROFILE behind begin-base64;
// behind begin from the first line after the
// begin line that fits as data of either encoding: xx when it fits xx and not
// uu, or starts with 'h'; when none fits, xx when the data start with 'h'),
// sets position to the begin line's first byte (at_begin_line 1) or to
// the first data byte (0), notes in marks, when given, the part marks of the
// lines in front of the begin line, and returns 1. A =ybegin line with a
// name (parse_ybegin) is a begin line too, of YENC_PROFILE; its position is
// that of the =ybegin line either way, since the yEnc decoder reads it. Otherwise prints its error
// lines under report_name and returns 0, leaving out_name, *profile and
// marks alone. With no_begin given, a window that was read (a byte or
// more) and holds no begin line prints nothing and sets *no_begin: the
// caller looks further (for a MIME message's attachment), the file's
// position then unknown.
[[nodiscard]] std::int16_t locate_begin(const char *report_name, char *out_name,
                                        std::int16_t file, std::int32_t *position,
                                        std::int16_t at_begin_line, encoding_profile *profile,
                                        part_mark_reader *marks = nullptr,
                                        bool *no_begin = nullptr);

#endif  // QUILTA_FORMAT_LOCATE_BEGIN_H_
