// The base64 line decoder. Which lines are data is base64_run's rule; the
// lines of a run that stand whole in in_buf go through the kernels' run
// loop straight into out_buf, every other line is read and judged one at a
// time, as base64_decode_ref reads all of them.
#include "decode/base64_decode.h"

#include <cstring>

#include "decode/base64_kernels.h"
#include "decode/decode_run.h"
#include "format/base64_line.h"
#include "format/data_line.h"
#include "format/mime_walk.h"
#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

// The bytes of the chars characters at text (whole groups, the last one
// maybe padded) into out; false when put_byte failed. While they fit below
// the mark no put_byte would write out, so they go straight into out_buf;
// near the mark put_byte takes them one by one and writes out exactly where
// it always does.
bool put_data_line(output_buffer &out, const base64_kernels &k, const unsigned char *text,
                   int chars) {
  // A padded group reads as 'A' (value 0) in its padded places, which make
  // no byte.
  int count = chars / 4 * 3;
  unsigned char last[4];
  const int whole = text[chars - 1] == '=' ? chars / 4 - 1 : chars / 4;
  if (whole != chars / 4) {
    std::memcpy(last, text + chars - 4, 4);
    count -= last[2] == '=' ? 2 : 1;
    for (unsigned char &c : last)
      if (c == '=') c = 'A';
  }
  unsigned char bytes[3 * (BASE64_MAX_CHARS / 4) + BASE64_SLACK];
  const bool fits = out.out_len + 3 * (chars / 4) + BASE64_SLACK <= out.flush_mark;
  unsigned char *const dst = fits ? out.out_buf + out.out_len : bytes;
  (void)k.decode_groups(text, dst, whole);
  if (whole != chars / 4) {
    unsigned char tail[3 + BASE64_SLACK];
    (void)k.decode_groups(last, tail, 1);
    std::memcpy(dst + 3 * whole, tail, 3);
  }
  if (fits) {
    out.out_len = static_cast<decltype(out.out_len)>(out.out_len + count);
    return true;
  }
  for (int i = 0; i < count; ++i)
    if (!put_byte(out, bytes[i], 0)) return false;
  return true;
}

// The line whose shape a MIME attachment's end takes.
constexpr unsigned char END_LINE[] = {'=', '=', '=', '='};

// With mime, the lines are a MIME attachment's body: a boundary line of
// its multiparts stands where "====" would, and "====" is text; where the
// attachment is the message itself, the end of the input ends the data.
// Benchmark before you change this: it runs once per line that the run
// loop does not take.
std::int16_t decode_lines(line_reader &in, output_buffer &out, const base64_kernels &k,
                          article_order *marks, const mime_walk *mime = nullptr) {
  unsigned char line[BASE64_LINE_SIZE];
  // The possible last line, until the next line tells.
  unsigned char held[BASE64_LINE_SIZE];
  int held_len = 0, held_chars = 0;
  base64_run run;
  for (;;) {
    if (run.plain() && k.run_lines(in, out, run.run_chars())) {
      run.took_lines();
      if (marks != nullptr) marks->data_line();
    }
    const unsigned char *text = line;
    std::int16_t len = get_line_in_place(in, &text, BASE64_LINE_SIZE);
    bool at_end = false;
    if (len == 0) {
      len = get_line(in, line, BASE64_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      if (len == 0) {
        if (mime == nullptr || mime->in_multipart()) return DECODE_NO_END;
        at_end = true;
      }
      text = line;
    }
    base64_line_shape shape = base64_line(text, len);
    if (mime != nullptr) {
      if (at_end || (shape.kind == B64_TEXT && mime->is_boundary(text, len)))
        shape = base64_line(END_LINE, 4);
      else if (shape.kind == B64_END)
        shape.kind = B64_TEXT;
    }
    const bool header = shape.kind == B64_TEXT && is_header_line(text, len);
    const base64_step step = run.judge(shape, header);
    if (step.held_was_text && marks != nullptr) marks->text_line(held, held_len);
    switch (step.verdict) {
      case B64_PASS:
      case B64_NO_DATA:
        if (marks != nullptr) marks->text_line(text, len);
        break;
      case B64_DATA:
        if (marks != nullptr) marks->data_line();
        if (!put_data_line(out, k, text, shape.chars)) return DECODE_OUTPUT_FAILED;
        break;
      case B64_HOLD:
        std::memcpy(held, text, static_cast<std::size_t>(len));
        held_len = len;
        held_chars = shape.chars;
        break;
      case B64_DATA_END:
        if (marks != nullptr) marks->data_line();
        if (!put_data_line(out, k, held, held_chars)) return DECODE_OUTPUT_FAILED;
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

std::vector<vector_path> base64_vector_paths() {
  std::vector<vector_path> paths = runnable_vector_paths();
  bool baseline = false;
  for (vector_path p : paths) baseline = baseline || p == vector_path::baseline;
  if (!baseline) paths.insert(paths.begin() + 1, vector_path::baseline);
  return paths;
}

void base64_decode(line_reader &in, output_buffer &out, std::int16_t *status) {
  base64_decode_via(chosen_vector_path(), in, out, status);
}

void base64_decode_via(vector_path path, line_reader &in, output_buffer &out,
                       std::int16_t *status, article_order *marks) {
  decode_start(in, out, status);
  *status = decode_lines(in, out, base64_kernels_for(path), marks);
  decode_finish(out, status);
}

void base64_decode_attachment(vector_path path, line_reader &in, output_buffer &out,
                              std::int16_t *status, const mime_walk &walk) {
  // The input goes on where the walk left it: its buffered lines are the body's.
  out.out_len = 0;
  *status = decode_lines(in, out, base64_kernels_for(path), nullptr, &walk);
  decode_finish(out, status);
}
