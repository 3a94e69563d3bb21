// What a line of uu or xx data looks like: a count character, then the
// characters of the encoding, as many as the count needs. The merger, the
// locator and the decoders all judge lines by this one rule, so that text
// around the data (signatures, footers, cut lines) never reaches the output.
#ifndef QUILTA_IO_DATA_LINE_H_
#define QUILTA_IO_DATA_LINE_H_

#include <cstdint>

// The 64 characters of xx data, by value.
constexpr const char xx_alphabet[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// How a line's characters measure up to its count.
enum data_fit : int {
  DATA_NOT,    // no data line: empty, or a byte outside the encoding
  DATA_SHORT,  // fewer characters than the count needs
  DATA_FITS,   // between what the count needs and one checksum character more
  DATA_LONG,   // more characters than that
};

struct data_line_shape {
  data_fit fit;
  int count;   // bytes the count character asks for (0 to 63)
  int chars;   // characters after the count character, trailing blanks left out
  bool grave;  // uu only: a grave accent stands among them or as the count
};

// A uu character: space to grave accent (the accent stands for 0).
inline bool is_uu_char(unsigned char c) { return c >= 32 && c <= 96; }

// The value of xx character c, or -1 when c is not one.
int xx_value(unsigned char c);

// The fewest characters a count of n bytes needs: four for each whole group
// of three bytes, and for a last, partial group one more than its bytes.
constexpr int data_chars_needed(int n) { return n / 3 * 4 + (n % 3 != 0 ? n % 3 + 1 : 0); }
// The most a count of n bytes may carry: four for every started group, and
// one checksum character that some encoders add.
constexpr int data_chars_allowed(int n) { return (n + 2) / 3 * 4 + 1; }

// Judges the len bytes at line (with its line end, CR, LF or both, as the
// line reader stores it) as data of the encoding xx selects (1 xx, 0 uu).
// Spaces and tabs at the end, after the count character, are left out first:
// a mailer may add them, and in uu they stand for 0 anyway.
data_line_shape data_line(const unsigned char *line, int len, std::int16_t xx);

#endif  // QUILTA_IO_DATA_LINE_H_
