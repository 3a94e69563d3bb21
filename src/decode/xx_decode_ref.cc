// The xx decoder a byte and a put_byte at a time over get_line_ref: the
// plain statement of which lines give which bytes, that the tests hold
// xx_decode to. Only the tests, fuzz targets and benchmarks link it.
#include "decode/decoders.h"

#include <cstring>

#include "decode/decode_run.h"
#include "format/data_line.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

unsigned char value(unsigned char c) { return xx_table[c & 127]; }

// Decodes one line of count bytes (none for 0); false when a byte could not
// be written.
bool decode_line_ref(output_buffer &out, const unsigned char *line, int count) {
  for (const unsigned char *src = line + 1; count > 0; count -= 3, src += 4) {
    unsigned char a = value(src[0]), b = value(src[1]), c = value(src[2]), d = value(src[3]);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (count >= 2 && !put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (count >= 3 && !put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
  }
  return true;
}

// Which lines give bytes:
// - The end line ("end" first) ends the decode. It is looked at first.
// - A data line is one that data_line finds to fit its count: its count
//   character and every other character before the line end (trailing
//   spaces and tabs left out) of the alphabet, as many as the count needs
//   and at most one more than its groups hold. Every other line (blank, a
//   line short of its count, text, a signature, a cut line, headers) is
//   passed over and gives nothing.
// - A data line of count 0 ('+') is the zero-length line: after it exactly
//   one more line is read, and only an end line there ends the decode well.
// - A data line of a full line's 45 bytes or more is decoded at once. Only
//   the last data line carries fewer, so a shorter one is held: it gives its
//   bytes when the zero-length line, the end line, the end of the input or a
//   failed read comes next; a longer data line next drops it, and a second
//   shorter one takes its place.
std::int16_t decode_lines_ref(line_reader &in, output_buffer &out, article_order *marks) {
  unsigned char line[DECODE_LINE_SIZE];
  unsigned char held[DECODE_LINE_SIZE];
  int held_count = 0;
  bool in_data = false;
  damage_watch watch;
  for (;;) {
    std::int16_t len = get_line_ref(in, line, DECODE_LINE_SIZE);
    if (len <= 0)
      return decode_line_ref(out, held, held_count) ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
    if (is_end_line(line, len)) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (marks != nullptr) marks->data_line();
      return decode_line_ref(out, held, held_count) ? DECODE_DONE : DECODE_OUTPUT_FAILED;
    }
    const data_line_shape shape = data_line(line, len, 1);
    if (shape.fit != DATA_FITS) {
      if (watch.is_damage(line, len, 1, in_data ? TEXT_IN_DATA : TEXT_AFTER_BEGIN))
        return DECODE_DAMAGED;
      if (marks != nullptr) marks->text_line(line, len);
      continue;
    }
    if (!in_data && watch.damaged_before_data()) return DECODE_DAMAGED;
    if (marks != nullptr) marks->data_line();
    if (shape.count == 0) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (!decode_line_ref(out, held, held_count)) return DECODE_OUTPUT_FAILED;
      do len = get_line_ref(in, line, DECODE_LINE_SIZE);
      while (len > 0 && is_empty_line(line, len));
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    in_data = true;
    watch.saw_data();
    // Places of the last group past the line's characters read as '+',
    // value 0. A count of 63 reads up to place 84 of the buffer.
    const int stored = 1 + shape.chars, need = 1 + (shape.count + 2) / 3 * 4;
    if (need > stored) std::memset(line + stored, '+', static_cast<std::size_t>(need - stored));
    if (shape.count < FULL_LINE_COUNT) {
      std::memcpy(held, line, static_cast<std::size_t>(need));
      held_count = shape.count;
      continue;
    }
    held_count = 0;
    if (!decode_line_ref(out, line, shape.count)) return DECODE_OUTPUT_FAILED;
  }
}

}  // namespace

void xx_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status) {
  xx_decode_ref_marked(in, out, status, nullptr);
}

void xx_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                          article_order *marks) {
  decode_start(in, out, status);
  build_xx_table();
  *status = decode_lines_ref(in, out, marks);
  decode_finish(out, status);
}
