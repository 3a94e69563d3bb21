// The data-line rule, over a value table of each encoding's characters.
#include "io/data_line.h"

namespace {

// Judges a line as uu or xx data by comparing its count character with the number of characters
// behind it. A table built at compile time gives xx values to both xx_value and data_line, while
// uu characters are checked by range. Line ends and trailing blanks come off before the judging.
struct value_table {
  signed char of[256];
};

constexpr value_table make_xx_values() {
  value_table t{};
  // 0 is the value of '+', so bytes outside the alphabet need -1.
  for (int c = 0; c < 256; ++c) t.of[c] = -1;
  for (int v = 0; v < 64; ++v) t.of[static_cast<unsigned char>(xx_alphabet[v])] = static_cast<signed char>(v);
  return t;
}

constexpr value_table XX_VALUES = make_xx_values();

}  // namespace

int xx_value(unsigned char c) { return XX_VALUES.of[c]; }

data_line_shape data_line(const unsigned char *line, int len, std::int16_t xx) {
  data_line_shape shape{DATA_NOT, 0, 0, false};
  int end = len;
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  while (end > 1 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (end == 0) return shape;
  const unsigned char first = line[0];
  if (xx) {
    for (int i = 0; i < end; ++i)
      if (XX_VALUES.of[line[i]] < 0) return shape;
    shape.count = XX_VALUES.of[first];
  } else {
    for (int i = 0; i < end; ++i) {
      if (!is_uu_char(line[i])) return shape;
      if (line[i] == '`') shape.grave = true;
    }
    // A grave accent would give 96 - 32 = 64, past the largest count. 'M' gives 77 - 32 = 45,
    // which needs 60 characters and allows 61.
    shape.count = first == '`' ? 0 : first - 32;
  }
  shape.chars = end - 1;
  if (shape.chars < data_chars_needed(shape.count)) shape.fit = DATA_SHORT;
  else if (shape.chars > data_chars_allowed(shape.count)) shape.fit = DATA_LONG;
  else shape.fit = DATA_FITS;
  return shape;
}
