// The keyword lines of yEnc data: "=ybegin" in front of a part's data,
// "=ypart" behind it in a part of several, "=yend" after the data. Each
// holds keywords name=value parted by blanks; on =ybegin name= comes last
// and runs to the line's end. The locator and the yEnc decoder read them
// through these functions alone, so both take a line the same way.
#ifndef QUILTA_FORMAT_YENC_LINE_H_
#define QUILTA_FORMAT_YENC_LINE_H_

#include <cstdint>

// What a line that may begin with "=y" is.
enum class yenc_kind : int {
  none,   // no keyword line: it does not begin with "=y" (data, or text)
  begin,  // "=ybegin"
  part,   // "=ypart"
  end,    // "=yend"
  other,  // "=y" and another word: no line an encoder writes in the data
};

// The kind of the len bytes at line, its line end included or not: "=y",
// then the word, which a blank (space or tab), the line end or the line's
// last byte ends.
yenc_kind yenc_line_kind(const unsigned char *line, int len);

// What =ybegin says. A number that is absent reads as 0, which no part,
// total or line length is.
struct yenc_begin {
  std::uint32_t part = 0;    // part=: this part, from 1
  std::uint32_t total = 0;   // total=: the parts in all
  std::uint32_t line = 0;    // line=: the encoder's line length
  bool has_size = false;
  std::uint64_t size = 0;    // size=: the bytes of the whole file
  int name_at = -1;          // index of the name's first byte in the line; -1: no name=
  int name_len = 0;          // bytes of the name (0: name= named nothing)
};

// Reads the =ybegin line at line (len bytes, its line end included or not).
// The name is the rest of the line after "name=", spaces in front and
// behind left out, cut at the first byte below 32 (a control byte is never
// part of a name). Keywords it does not know are passed over. False when
// the line is no =ybegin line, or part=, total=, line= or size= holds
// anything but a decimal number that fits (part and total above 0).
[[nodiscard]] bool parse_ybegin(const unsigned char *line, int len, yenc_begin *out);

// What =ypart says: the part's first and last byte in the whole file,
// counted from 1.
struct yenc_part {
  bool has_begin = false;
  bool has_end = false;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Reads the =ypart line at line; false when it is no =ypart line or begin=
// or end= holds anything but a decimal number that fits.
[[nodiscard]] bool parse_ypart(const unsigned char *line, int len, yenc_part *out);

// What =yend says.
struct yenc_end {
  bool has_size = false;
  std::uint64_t size = 0;      // size=: the bytes of this part
  std::uint32_t part = 0;      // part=: this part; 0 when not given
  bool has_pcrc32 = false;
  std::uint32_t pcrc32 = 0;    // pcrc32=: the CRC-32 of this part's bytes
  bool has_crc32 = false;
  std::uint32_t crc32 = 0;     // crc32=: the whole file's (old encoders: the part's)
};

// Reads the =yend line at line; false when it is no =yend line, size= or
// part= holds anything but a decimal number that fits (part above 0), or a
// CRC anything but 1 to 8 hex digits, in either case (encoders may drop
// leading zeros).
[[nodiscard]] bool parse_yend(const unsigned char *line, int len, yenc_end *out);

#endif  // QUILTA_FORMAT_YENC_LINE_H_
