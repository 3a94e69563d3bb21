// The begin-line locator and the encoding profile it sets.
#ifndef QUILTA_MERGE_LOCATE_BEGIN_H_
#define QUILTA_MERGE_LOCATE_BEGIN_H_

#include <cstdint>

#include "io/data_line.h"  // xx_alphabet
#include "merge/part_mark.h"

// Bytes searched for the begin line at the start of a file.
constexpr int BEGIN_WINDOW = 4096;
// Longest name taken from a begin line: a name is never cut, and it lies in
// the window. out_name holds one more byte.
constexpr int BEGIN_NAME_MAX = BEGIN_WINDOW;

// Encoding profile: 1 for xx data, 0 for uu. Set by the entry to uu and by
// every successful locate_begin.
extern std::int16_t xx_mode;
// First byte of a data line carrying 45 bytes: 'M' (uu) or 'h' (xx).
extern unsigned char full_line_char;
// First byte of the data line carrying none: '`' (uu) or '+' (xx).
extern unsigned char zero_line_char;

// Sets the whole profile at once, for xx data (1) or uu (0): the entry's
// start values and every successful locate_begin come through here.
void set_encoding_profile(std::int16_t xx);


// Where the name of the begin line at line (len bytes, its line end
// included or not) starts: "begin ", then a mode (the digits that a blank or
// the line's end ends; there may be none), blanks (spaces or tabs), and the
// name's first byte, which is 32 or above. -1 when the line is no begin
// line or names nothing ("begin 644" alone): no byte of the next line is
// ever taken for a name. "begin 2024.txt" names 2024.txt.
int begin_name_start(const unsigned char *line, int len);

// Finds the begin line in the first BEGIN_WINDOW bytes of file, read from its
// current position (which must be its start). The name follows the mode (the
// digits behind "begin ", ended by a blank; there may be none) and its
// spaces, and runs to the line end, trailing spaces left out; a byte below 32
// ends it early. On success copies the name (at most BEGIN_NAME_MAX bytes and
// a NUL) to out_name, sets the encoding profile from the first line after the
// begin line that fits as data of either encoding (xx when it fits xx and not
// uu, or starts with 'h'; when none fits, xx when the data start with 'h'),
// sets position to the begin line's first byte (at_begin_line 1) or to
// the first data byte (0), notes in marks, when given, the part marks of the
// lines in front of the begin line, and returns 1. Otherwise prints its error
// lines under report_name and returns 0, leaving out_name, the profile and
// marks alone.
[[nodiscard]] std::int16_t locate_begin(const char *report_name, char *out_name,
                                        std::int16_t file, std::int32_t *position,
                                        std::int16_t at_begin_line,
                                        part_mark_reader *marks = nullptr);

#endif  // QUILTA_MERGE_LOCATE_BEGIN_H_
