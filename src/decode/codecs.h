// What the line loop and the kernels know of each encoding: plain traits,
// with no vector code.
#ifndef QUILTA_DECODE_CODECS_H_
#define QUILTA_DECODE_CODECS_H_

#include <cstdint>

#include "format/data_line.h"

struct uu_codec {
  static constexpr std::int16_t XX = 0;  // the encoding, for data_line
  // A short line may be data while no grave accent was seen.
  static constexpr bool SHORT_LINES = true;
  // A character of value 0.
  static constexpr unsigned char PAD = ' ';
  // The count of a count character, -1 for any other byte: the space to the
  // grave accent, which stands for 0 as the space does.
  static int line_count(unsigned char ch) {
    return !is_uu_char(ch) ? -1 : ch == '`' ? 0 : ch - 32;
  }
};

struct xx_codec {
  static constexpr std::int16_t XX = 1;
  static constexpr bool SHORT_LINES = false;
  static constexpr unsigned char PAD = '+';
  static int line_count(unsigned char ch) { return xx_value(ch); }
};

#endif  // QUILTA_DECODE_CODECS_H_
