// The base64 decoder a line at a time over get_line_ref and a put_byte per
// byte: the plain statement of which lines give which bytes, that the tests
// hold base64_decode to. Only the tests, fuzz targets and benchmarks link it.
#include "decode/base64_decode.h"

#include <cstring>

#include "decode/decode_run.h"
#include "format/base64_line.h"
#include "format/data_line.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

// Puts the bytes of the chars characters at line (whole groups, the last
// one maybe padded) a byte at a time; false when a byte could not be written.
bool decode_line_ref(output_buffer &out, const unsigned char *line, int chars) {
  for (int i = 0; i < chars; i += 4) {
    const int a = base64_value(line[i]), b = base64_value(line[i + 1]);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (line[i + 2] == '=') break;
    const int c = base64_value(line[i + 2]);
    if (!put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (line[i + 3] == '=') break;
    const int d = base64_value(line[i + 3]);
    if (!put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
  }
  return true;
}

std::int16_t decode_lines_ref(line_reader &in, output_buffer &out, article_order *marks) {
  unsigned char line[BASE64_LINE_SIZE];
  // The possible last line, until the next line tells.
  unsigned char held[BASE64_LINE_SIZE];
  int held_len = 0, held_chars = 0;
  base64_run run;
  for (;;) {
    const std::int16_t len = get_line_ref(in, line, BASE64_LINE_SIZE);
    if (len < 0) return DECODE_INPUT_FAILED;
    if (len == 0) return DECODE_NO_END;
    const base64_line_shape shape = base64_line(line, len);
    const bool header = shape.kind == B64_TEXT && is_header_line(line, len);
    const base64_step step = run.judge(shape, header);
    if (step.held_was_text && marks != nullptr) marks->text_line(held, held_len);
    switch (step.verdict) {
      case B64_PASS:
      case B64_NO_DATA:
        if (marks != nullptr) marks->text_line(line, len);
        break;
      case B64_DATA:
        if (marks != nullptr) marks->data_line();
        if (!decode_line_ref(out, line, shape.chars)) return DECODE_OUTPUT_FAILED;
        break;
      case B64_HOLD:
        std::memcpy(held, line, static_cast<std::size_t>(len));
        held_len = len;
        held_chars = shape.chars;
        break;
      case B64_DATA_END:
        if (marks != nullptr) marks->data_line();
        if (!decode_line_ref(out, held, held_chars)) return DECODE_OUTPUT_FAILED;
        [[fallthrough]];
      case B64_DATA_DONE:
        if (marks != nullptr) marks->data_line();
        return DECODE_DONE;
      case B64_BROKEN:
        return DECODE_DAMAGED;
    }
  }
}

}  // namespace

void base64_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status) {
  base64_decode_ref_marked(in, out, status, nullptr);
}

void base64_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                              article_order *marks) {
  decode_start(in, out, status);
  *status = decode_lines_ref(in, out, marks);
  decode_finish(out, status);
}
