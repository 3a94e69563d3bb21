// The yEnc decoder a byte, a put_byte and a CRC step at a time: the plain
// statement of which bytes a yEnc file gives, that the tests hold
// yenc_decode to. Only the tests, fuzz targets and benchmarks link it.
//
// The rules, byte by byte:
// - The input is read in fills of IO_BUF_SIZE bytes, a fill whenever a byte
//   is wanted and none is buffered, and never again once a read found the
//   end.
// - A line ends at a CR or an LF; CR and LF are never data.
// - In front of a part, a line that begins with "=ybegin" begins a part;
//   every other line is passed over.
// - In a part, a line that begins with "=y" is a keyword line: =ypart right
//   after =ybegin, =yend after the data; any other fails the decode.
// - Every other byte of a part is data: an '=' and the byte after it give
//   that byte less 106 (an '=' in front of a line end gives nothing), any
//   other byte gives itself less 42, and a line that begins with two dots
//   gives one.
// - yenc_parts judges each keyword line against the bytes decoded.
#include <zlib.h>

#include "decode/decode_run.h"
#include "decode/yenc_decode.h"
#include "decode/yenc_parts.h"
#include "format/yenc_line.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "io/output_buffer.h"

namespace {

constexpr int END = -1;
constexpr int FAILED = -2;

struct ref_input {
  line_reader &in;
  bool ended = false;

  int peek() {
    if (in.in_avail == 0) {
      if (ended) return END;
      const int got = file_read(in.handle, in.in_buf, IO_BUF_SIZE);
      in.in_pos = 0;
      in.in_avail = 0;
      if (got < 0) return FAILED;
      if (got == 0) {
        ended = true;
        return END;
      }
      in.in_avail = static_cast<decltype(in.in_avail)>(got);
    }
    return in.in_buf[in.in_pos];
  }
  void take() {
    ++in.in_pos;
    --in.in_avail;
  }
};

bool is_line_end(int c) { return c == '\r' || c == '\n'; }

std::int16_t decode_ref(line_reader &in, output_buffer &out) {
  ref_input src{in};
  yenc_parts parts;
  enum { OUTSIDE, HEADER, DATA } where = OUTSIDE;
  bool line_start = true;
  std::uint32_t part_crc = 0, file_crc = 0;
  std::uint64_t part_len = 0;
  unsigned char line[YENC_KEYWORD_LINE_MAX];
  int line_len = 0;

  const auto put = [&](int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    if (!put_byte(out, byte, 0)) return false;
    part_crc = static_cast<std::uint32_t>(crc32(part_crc, &byte, 1));
    file_crc = static_cast<std::uint32_t>(crc32(file_crc, &byte, 1));
    ++part_len;
    return true;
  };
  // The rest of a line whose "=y" was taken, into line; false when a read failed.
  const auto read_keyword_line = [&] {
    line[0] = '=';
    line[1] = 'y';
    line_len = 2;
    for (;;) {
      const int c = src.peek();
      if (c == FAILED) return false;
      if (c == END) return true;
      src.take();
      if (is_line_end(c)) return true;
      if (line_len < YENC_KEYWORD_LINE_MAX) line[line_len++] = static_cast<unsigned char>(c);
    }
  };
  const auto skip_line = [&] {
    for (;;) {
      const int c = src.peek();
      if (c == FAILED) return false;
      if (c == END) return true;
      src.take();
      if (is_line_end(c)) return true;
    }
  };
  const auto data_begins = [&] {
    if (where == HEADER && parts.needs_part_line()) return false;
    where = DATA;
    return true;
  };

  for (;;) {
    const int c = src.peek();
    if (c == FAILED) return DECODE_INPUT_FAILED;
    if (where == OUTSIDE) {
      if (c == END) return parts.any_part() ? DECODE_PARTS_WRONG : DECODE_NO_END;
      if (is_line_end(c)) {
        src.take();
        continue;
      }
      if (c == '=') {
        src.take();
        const int next = src.peek();
        if (next == FAILED) return DECODE_INPUT_FAILED;
        if (next == END) return parts.any_part() ? DECODE_PARTS_WRONG : DECODE_NO_END;
        if (next == 'y') {
          src.take();
          if (!read_keyword_line()) return DECODE_INPUT_FAILED;
          if (yenc_line_kind(line, line_len) != yenc_kind::begin) continue;
          if (const std::int16_t status = parts.begin(line, line_len)) return status;
          where = HEADER;
          line_start = true;
          part_crc = 0;
          part_len = 0;
          continue;
        }
      }
      if (!skip_line()) return DECODE_INPUT_FAILED;
      continue;
    }
    if (c == END) return DECODE_NO_END;

    if (line_start) {
      if (is_line_end(c)) {
        src.take();
        continue;
      }
      if (c == '=') {
        src.take();
        const int next = src.peek();
        if (next == FAILED) return DECODE_INPUT_FAILED;
        if (next == END) return DECODE_NO_END;
        if (next == 'y') {
          src.take();
          if (!read_keyword_line()) return DECODE_INPUT_FAILED;
          switch (yenc_line_kind(line, line_len)) {
            case yenc_kind::begin:
              return DECODE_NO_END;
            case yenc_kind::part:
              if (where != HEADER || !parts.part_line_allowed()) return DECODE_DAMAGED;
              if (const std::int16_t status = parts.part(line, line_len)) return status;
              where = DATA;
              continue;
            case yenc_kind::end: {
              if (where == HEADER && parts.needs_part_line()) return DECODE_DAMAGED;
              bool last = false;
              if (const std::int16_t status =
                      parts.end(line, line_len, part_len, part_crc, file_crc, &last))
                return status;
              if (last) return DECODE_DONE;
              where = OUTSIDE;
              continue;
            }
            default:
              return DECODE_DAMAGED;
          }
        }
        if (!data_begins()) return DECODE_DAMAGED;
        if (is_line_end(next)) continue;
        src.take();
        line_start = false;
        if (!put(next - 64 - 42)) return DECODE_OUTPUT_FAILED;
        continue;
      }
      if (!data_begins()) return DECODE_DAMAGED;
      line_start = false;
      if (c == '.') {
        src.take();
        const int next = src.peek();
        if (next == FAILED) return DECODE_INPUT_FAILED;
        if (next == '.') src.take();
        if (!put('.' - 42)) return DECODE_OUTPUT_FAILED;
      }
      continue;
    }

    src.take();
    if (is_line_end(c)) {
      line_start = true;
      continue;
    }
    if (c == '=') {
      const int next = src.peek();
      if (next == FAILED) return DECODE_INPUT_FAILED;
      if (next == END) return DECODE_NO_END;
      if (is_line_end(next)) continue;
      src.take();
      if (!put(next - 64 - 42)) return DECODE_OUTPUT_FAILED;
      continue;
    }
    if (!put(c - 42)) return DECODE_OUTPUT_FAILED;
  }
}

}  // namespace

void yenc_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status) {
  decode_start(in, out, status);
  *status = decode_ref(in, out);
  decode_finish(out, status);
}
