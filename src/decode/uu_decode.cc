// The uu line decoder. Values are the character's code less 32 in 8-bit
// arithmetic and are not masked to six bits, so a stray lower-case letter
// reaches the output through its high bits.
#include "decode/decoders.h"

#include <cstring>

#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

// Characters a count of n bytes reads: whole groups of four, and of a last
// part group one character more than the bytes it makes.
int chars_needed(int n) { return 1 + (n / 3) * 4 + (n % 3 ? n % 3 + 1 : 0); }

// Decodes one line of count bytes; false when a byte could not be written.
bool decode_line(std::int16_t out, const unsigned char *line, int count) {
  const unsigned char *src = line + 1;
  for (;;) {
    unsigned char a = static_cast<unsigned char>(src[0] - 32);
    unsigned char b = static_cast<unsigned char>(src[1] - 32);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (--count == 0) return true;
    unsigned char c = static_cast<unsigned char>(src[2] - 32);
    if (!put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (--count == 0) return true;
    unsigned char d = static_cast<unsigned char>(src[3] - 32);
    if (!put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
    if (--count == 0) return true;
    src += 4;
  }
}

// Reads the data lines up to the end line; the status of how it stopped.
std::int16_t decode_lines(std::int16_t in, std::int16_t out) {
  unsigned char line[DECODE_LINE_SIZE];
  for (;;) {
    std::int16_t len = get_line(in, line, DECODE_LINE_SIZE);
    if (len <= 0) return DECODE_INPUT_FAILED;
    for (int i = 0; i < len; ++i)
      if (line[i] == '`') line[i] = ' ';
    if (is_end_line(line, len)) return DECODE_DONE;
    int count = static_cast<signed char>(line[0] - 32);
    if (count == 0) {
      len = get_line(in, line, DECODE_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    // A blank line, a tab or a high byte in front is no uu data line: it
    // carries nothing, and decoding goes on with the next line.
    if (count < 0 || count > 95) continue;
    // Places the line did not fill read as value 0, never as bytes of an
    // earlier line.
    int need = chars_needed(count);
    if (need > len) std::memset(line + len, ' ', static_cast<std::size_t>(need - len));
    if (!decode_line(out, line, count)) return DECODE_OUTPUT_FAILED;
  }
}

}  // namespace

void uu_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  out_len = 0;
  in_avail = 0;
  in_pos = 0;
  *status = decode_lines(in, out);
  // The flush runs on every way out, so the bytes decoded before a failure
  // still reach the output file.
  if (!put_byte(out, 0, 1)) *status = DECODE_OUTPUT_FAILED;
}
