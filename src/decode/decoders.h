// The uu and xx line decoders and their status.
#ifndef QUILTA_DECODE_DECODERS_H_
#define QUILTA_DECODE_DECODERS_H_

#include <cstdint>

constexpr std::int16_t DECODE_DONE = 0;
constexpr std::int16_t DECODE_INPUT_FAILED = 1;
constexpr std::int16_t DECODE_OUTPUT_FAILED = 2;
constexpr std::int16_t DECODE_NO_END = 3;

// Size of a decoder's line buffer.
constexpr int DECODE_LINE_SIZE = 128;

// Values of the xx characters by their low seven bits; built by xx_decode.
extern unsigned char xx_table[128];

// The end line: at least three stored bytes, the first three "end".
inline bool is_end_line(const unsigned char *line, int len) {
  return len >= 3 && line[0] == 'e' && line[1] == 'n' && line[2] == 'd';
}

// Decodes the data lines of in, positioned at its first data line, into out
// up to the end line, and flushes the output on every way out. Sets *status
// to one of the DECODE_ values.
void uu_decode(std::int16_t in, std::int16_t out, std::int16_t *status);
void xx_decode(std::int16_t in, std::int16_t out, std::int16_t *status);

#endif  // QUILTA_DECODE_DECODERS_H_
