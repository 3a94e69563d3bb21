// The yEnc decoder. The data of a part are decoded by the data loop of the
// vector path straight from in_buf into out_buf, a stretch of buffered
// bytes at a time; what the loop leaves (line starts that begin with '=' or
// '.', an escape cut by a fill, the flush mark, the end of a fill) is taken
// here a byte at a time. The CRC of a part is taken over out_buf in blocks:
// before each write out and at the part's end.
#include "decode/yenc_decode.h"

#include <zlib.h>

#include "decode/decode_run.h"
#include "decode/yenc_kernels.h"
#include "decode/yenc_loop.h"
#include "decode/yenc_parts.h"
#include "format/yenc_line.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "io/output_buffer.h"

namespace {

// What peek gives besides a byte.
constexpr int PEEK_END = -1;     // the input has ended
constexpr int PEEK_FAILED = -2;  // a read failed (last_error set)

// Where the decoder stands.
enum class place {
  outside,  // in front of a part: lines are passed over up to a =ybegin
  header,   // behind =ybegin, before the part's first data byte
  data,     // in the part's data
};

// Still going: no status yet.
constexpr std::int16_t GOING = -1;

class yenc_decoder {
 public:
  yenc_decoder(line_reader &in, output_buffer &out, yenc_data_fn data_loop)
      : in_(in), out_(out), data_loop_(data_loop) {}

  std::int16_t run() {
    std::int16_t status = GOING;
    while (status == GOING) {
      if (where_ == place::outside) status = outside_line();
      else if (line_start_) status = part_line_start();
      else status = data();
    }
    return status;
  }

 private:
  // The next byte, filling in_buf when it is empty; PEEK_END once the
  // input has ended (it is not read again), PEEK_FAILED after a failed read.
  int peek() {
    if (in_.in_avail == 0) {
      if (ended_) return PEEK_END;
      const int got = file_read(in_.handle, in_.in_buf, IO_BUF_SIZE);
      in_.in_pos = 0;
      if (got < 0) [[unlikely]] {
        in_.in_avail = 0;
        return PEEK_FAILED;
      }
      in_.in_avail = static_cast<decltype(in_.in_avail)>(got);
      if (got == 0) {
        ended_ = true;
        return PEEK_END;
      }
    }
    return in_.in_buf[in_.in_pos];
  }

  void take() {
    in_.in_pos = static_cast<decltype(in_.in_pos)>(in_.in_pos + 1);
    in_.in_avail = static_cast<decltype(in_.in_avail)>(in_.in_avail - 1);
  }

  // The status for a peek that gave no byte.
  std::int16_t no_byte(int c) const { return c == PEEK_FAILED ? DECODE_INPUT_FAILED : DECODE_NO_END; }

  // The bytes decoded since the last one counted go into the part's CRC.
  void count_bytes() {
    const auto held = out_.out_len;
    const std::size_t n = held - crc_from_;
    part_crc_ = static_cast<std::uint32_t>(
        crc32(part_crc_, out_.out_buf + crc_from_, static_cast<uInt>(n)));
    part_len_ += n;
    crc_from_ = held;
  }

  // One decoded byte; false when writing out failed.
  bool put(unsigned char byte) {
    if (out_.out_len < out_.flush_mark) {
      out_.out_buf[out_.out_len] = byte;
      out_.out_len = static_cast<decltype(out_.out_len)>(out_.out_len + 1);
      return true;
    }
    count_bytes();
    if (!put_byte(out_, byte, 0)) [[unlikely]]
      return false;
    crc_from_ = 0;
    return true;
  }

  // The rest of the line from in_pos on, its line end taken as well.
  std::int16_t skip_line() {
    for (;;) {
      const int c = peek();
      if (c == PEEK_FAILED) [[unlikely]]
        return DECODE_INPUT_FAILED;
      if (c == PEEK_END) return GOING;
      const unsigned char *const from = in_.in_buf + in_.in_pos;
      const unsigned char *src = from;
      const unsigned char *const src_end = from + in_.in_avail;
      while (src != src_end && !yenc_is_line_end(*src)) ++src;
      const bool found = src != src_end;
      if (found) ++src;
      in_.in_pos = static_cast<decltype(in_.in_pos)>(src - in_.in_buf);
      in_.in_avail = static_cast<decltype(in_.in_avail)>(src_end - src);
      if (found) return GOING;
    }
  }

  // The rest of a keyword line whose "=y" was taken into line_; its line
  // end is taken, not kept.
  std::int16_t read_keyword_line() {
    line_[0] = '=';
    line_[1] = 'y';
    line_len_ = 2;
    for (;;) {
      const int c = peek();
      if (c == PEEK_FAILED) [[unlikely]]
        return DECODE_INPUT_FAILED;
      if (c == PEEK_END) return GOING;
      take();
      if (yenc_is_line_end(static_cast<unsigned char>(c))) return GOING;
      if (line_len_ < YENC_KEYWORD_LINE_MAX) line_[line_len_++] = static_cast<unsigned char>(c);
    }
  }

  // Reads "=y" at a line start, which takes it, into line_: true when the
  // line is a keyword line; else only the '=' is taken. *status is set
  // when no byte came, or reading the line failed.
  bool keyword_line(std::int16_t *status) {
    take();
    const int next = peek();
    if (next < 0) {
      *status = no_byte(next);
      return false;
    }
    if (next != 'y') return false;
    take();
    *status = read_keyword_line();
    return *status == GOING;
  }

  // A line in front of a part.
  std::int16_t outside_line() {
    const int c = peek();
    if (c < 0) {
      if (c == PEEK_FAILED) return DECODE_INPUT_FAILED;
      // Input that ends between parts lacks the rest.
      return parts_.any_part() ? DECODE_PARTS_WRONG : DECODE_NO_END;
    }
    if (yenc_is_line_end(static_cast<unsigned char>(c))) {
      take();
      return GOING;
    }
    if (c != '=') return skip_line();
    std::int16_t status = GOING;
    if (!keyword_line(&status)) {
      if (status == DECODE_NO_END) return parts_.any_part() ? DECODE_PARTS_WRONG : DECODE_NO_END;
      return status != GOING ? status : skip_line();
    }
    if (yenc_line_kind(line_, line_len_) != yenc_kind::begin) return GOING;
    status = parts_.begin(line_, line_len_);
    if (status != 0) return status;
    where_ = place::header;
    line_start_ = true;
    part_crc_ = 0;
    part_len_ = 0;
    crc_from_ = out_.out_len;
    return GOING;
  }

  // The part's data begin: a part of several first needs its =ypart.
  std::int16_t data_begins() {
    if (where_ == place::header && parts_.needs_part_line()) return DECODE_DAMAGED;
    where_ = place::data;
    return GOING;
  }

  std::int16_t keyword(yenc_kind kind) {
    switch (kind) {
      case yenc_kind::begin:
        // The part before it never had its end.
        return DECODE_NO_END;
      case yenc_kind::part: {
        if (where_ != place::header || !parts_.part_line_allowed()) return DECODE_DAMAGED;
        const std::int16_t status = parts_.part(line_, line_len_);
        if (status != 0) return status;
        where_ = place::data;
        return GOING;
      }
      case yenc_kind::end: {
        if (where_ == place::header && parts_.needs_part_line()) return DECODE_DAMAGED;
        count_bytes();
        file_crc_ = crc32_join(file_crc_, part_crc_, part_len_);
        bool last = false;
        const std::int16_t status =
            parts_.end(line_, line_len_, part_len_, part_crc_, file_crc_, &last);
        if (status != 0) return status;
        if (last) return DECODE_DONE;
        where_ = place::outside;
        return GOING;
      }
      default:
        return DECODE_DAMAGED;
    }
  }

  // The start of a line in a part.
  std::int16_t part_line_start() {
    const int c = peek();
    if (c < 0) return no_byte(c);
    const unsigned char byte = static_cast<unsigned char>(c);
    if (yenc_is_line_end(byte)) {
      take();
      return GOING;
    }
    if (byte == '=') {
      std::int16_t status = GOING;
      if (keyword_line(&status)) return keyword(yenc_line_kind(line_, line_len_));
      if (status != GOING) return status;
      // An escape begins the line's data.
      status = data_begins();
      if (status != GOING) return status;
      const unsigned char next = in_.in_buf[in_.in_pos];
      if (yenc_is_line_end(next)) return GOING;
      take();
      line_start_ = false;
      return put(static_cast<unsigned char>(next - YENC_ESCAPE_OFFSET)) ? GOING
                                                                         : DECODE_OUTPUT_FAILED;
    }
    const std::int16_t status = data_begins();
    if (status != GOING) return status;
    line_start_ = false;
    if (byte != '.') return GOING;
    // A line that begins with two dots had the first put in by a news server.
    take();
    const int next = peek();
    if (next == PEEK_FAILED) [[unlikely]]
      return DECODE_INPUT_FAILED;
    if (next == '.') take();
    return put(static_cast<unsigned char>('.' - YENC_OFFSET)) ? GOING : DECODE_OUTPUT_FAILED;
  }

  // Data inside a line: the data loop over what in_buf holds, then what it
  // left, a byte at a time.
  std::int16_t data() {
    yenc_span s{in_.in_buf + in_.in_pos, in_.in_buf + in_.in_pos + in_.in_avail,
                out_.out_buf + out_.out_len, out_.out_buf + out_.flush_mark, false};
    data_loop_(s);
    in_.in_pos = static_cast<decltype(in_.in_pos)>(s.src - in_.in_buf);
    in_.in_avail = static_cast<decltype(in_.in_avail)>(s.src_end - s.src);
    out_.out_len = static_cast<decltype(out_.out_len)>(s.dst - out_.out_buf);
    if (s.line_start) {
      line_start_ = true;
      return GOING;
    }
    const int c = peek();
    if (c < 0) return no_byte(c);
    take();
    const unsigned char byte = static_cast<unsigned char>(c);
    if (yenc_is_line_end(byte)) {
      line_start_ = true;
      return GOING;
    }
    if (byte != '=') return put(static_cast<unsigned char>(byte - YENC_OFFSET)) ? GOING : DECODE_OUTPUT_FAILED;
    const int next = peek();
    if (next < 0) return no_byte(next);
    // An '=' in front of a line end escapes nothing.
    if (yenc_is_line_end(static_cast<unsigned char>(next))) return GOING;
    take();
    return put(static_cast<unsigned char>(next - YENC_ESCAPE_OFFSET)) ? GOING : DECODE_OUTPUT_FAILED;
  }

  line_reader &in_;
  output_buffer &out_;
  yenc_data_fn data_loop_;
  yenc_parts parts_;
  place where_ = place::outside;
  bool line_start_ = true;     // in a part: in_pos stands at a line's start
  bool ended_ = false;         // a read found the input's end
  std::size_t crc_from_ = 0;   // index in out_buf of the first byte not in part_crc_
  std::uint32_t part_crc_ = 0;  // CRC-32 of the part's bytes counted so far
  std::uint64_t part_len_ = 0;  // ...and their number
  std::uint32_t file_crc_ = 0;  // CRC-32 of the bytes of the parts before
  int line_len_ = 0;            // bytes held in line_
  unsigned char line_[YENC_KEYWORD_LINE_MAX];  // the last keyword line, without its line end
};

}  // namespace

void yenc_data_scalar(yenc_span &s) {
  struct scalar_run {
    static std::ptrdiff_t run(const unsigned char *src, std::ptrdiff_t n, unsigned char *dst) {
      return yenc_run_scalar(src, n, dst);
    }
  };
  yenc_data_loop<scalar_run>(s);
}

yenc_data_fn yenc_data_for(vector_path path) {
  yenc_data_fn sse2 = yenc_data_sse2(), avx2 = yenc_data_avx2();
  if (path == vector_path::scalar || sse2 == nullptr) return yenc_data_scalar;
  return path == vector_path::avx2 && avx2 != nullptr ? avx2 : sse2;
}

void yenc_decode(line_reader &in, output_buffer &out, std::int16_t *status) {
  yenc_decode_via(chosen_vector_path(), in, out, status);
}

void yenc_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status) {
  decode_start(in, out, status);
  yenc_decoder decoder(in, out, yenc_data_for(path));
  *status = decoder.run();
  decode_finish(out, status);
}
