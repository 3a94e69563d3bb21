// The xx line decoder. Characters are looked up by their low seven bits;
// every character outside the alphabet has the value 0, as '+' does.
#include "decode/decoders.h"

#include <cstring>

#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/locate_begin.h"

unsigned char xx_table[128];

namespace {

void build_xx_table() {
  std::memset(xx_table, 0, sizeof xx_table);
  for (int i = 0; i < 64; ++i) xx_table[xx_alphabet[i] & 127] = static_cast<unsigned char>(i);
}

unsigned char value(unsigned char c) { return xx_table[c & 127]; }

// Decodes one line of count bytes; false when a byte could not be written.
bool decode_line(std::int16_t out, const unsigned char *line, int count) {
  for (const unsigned char *src = line + 1; count > 0; count -= 3, src += 4) {
    unsigned char a = value(src[0]), b = value(src[1]), c = value(src[2]), d = value(src[3]);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (count >= 2 && !put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (count >= 3 && !put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
  }
  return true;
}

std::int16_t decode_lines(std::int16_t in, std::int16_t out) {
  unsigned char line[DECODE_LINE_SIZE];
  for (;;) {
    std::int16_t len = get_line(in, line, DECODE_LINE_SIZE);
    if (len <= 0) return DECODE_INPUT_FAILED;
    if (is_end_line(line, len)) return DECODE_DONE;
    int count = value(line[0]);
    if (count == 0) {
      len = get_line(in, line, DECODE_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    // Places the line did not fill read as '+', value 0, never as bytes of
    // an earlier line. A count of 63 reads up to place 84 of the buffer.
    int need = 1 + (count + 2) / 3 * 4;
    if (need > len) std::memset(line + len, '+', static_cast<std::size_t>(need - len));
    if (!decode_line(out, line, count)) return DECODE_OUTPUT_FAILED;
  }
}

}  // namespace

void xx_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  out_len = 0;
  in_avail = 0;
  in_pos = 0;
  build_xx_table();
  *status = decode_lines(in, out);
  // The flush runs on every way out, so the bytes decoded before a failure
  // still reach the output file.
  if (!put_byte(out, 0, 1)) *status = DECODE_OUTPUT_FAILED;
}
