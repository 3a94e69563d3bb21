// The copy of a yEnc piece's lines into temp.uue.
#include "merge/yenc_pieces.h"

#include "format/yenc_line.h"
#include "io/file_ops.h"
#include "io/output_buffer.h"

namespace {

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// Bytes a put_line takes at a time; a longer line goes in several.
constexpr int COPY_CHUNK = 4096;

// Bytes kept of a keyword line, to be read; the rest of it is copied all
// the same.
constexpr int KEYWORD_KEPT = 1024;

class piece_copy {
 public:
  piece_copy(line_reader &in, output_buffer &out) : in_(in), out_(out) {}

  // Fills in_buf when it is empty: 1 when a byte is there, 0 at the end, -1
  // after a failed read.
  int fill() {
    if (in_.in_avail != 0) return 1;
    if (ended_) return 0;
    const int got = file_read(in_.handle, in_.in_buf, IO_BUF_SIZE);
    in_.in_pos = 0;
    in_.in_avail = static_cast<decltype(in_.in_avail)>(got > 0 ? got : 0);
    if (got < 0) return -1;
    if (got == 0) ended_ = true;
    return got > 0 ? 1 : 0;
  }

  // Takes one line (up to and with its line end, a CR LF pair as one),
  // keeping its first KEYWORD_KEPT bytes in kept_ and, with copy, writing it
  // into out with CR LF behind it; with begin_copy only when it is a =ybegin
  // line, all of it, however long. 1 when a line was taken, 0 at the end of
  // the input, -1 after a failed read, -2 after a failed write.
  int line(bool copy, bool begin_copy = false) {
    kept_len_ = 0;
    bool any = false;
    for (;;) {
      const int r = fill();
      if (r < 0) return -1;
      if (r == 0) return !any ? 0 : copy && !put(reinterpret_cast<const unsigned char *>("\r\n"), 2) ? -2 : 1;
      any = true;
      const unsigned char *const from = in_.in_buf + in_.in_pos;
      const unsigned char *src = from;
      const unsigned char *const src_end = from + in_.in_avail;
      while (src != src_end && !is_line_end(*src)) ++src;
      const int n = static_cast<int>(src - from);
      const int kept_here = keep(from, n);
      // The line's kind is known once its word has ended: then the bytes
      // kept so far are all the line has had before this fill's.
      if (begin_copy && !copy && (kept_len_ > 8 || src != src_end) &&
          yenc_line_kind(kept_, kept_len_) == yenc_kind::begin) {
        copy = true;
        if (!put(kept_, kept_len_) || !put(from + kept_here, n - kept_here)) return -2;
      } else if (copy && !put(from, n)) {
        return -2;
      }
      if (begin_copy && !copy && kept_len_ > 8) begin_copy = false;
      if (src == src_end) {
        take(n);
        continue;
      }
      const bool cr = *src == '\r';
      take(n + 1);
      // The LF of a CR LF pair, in this fill or the next.
      if (cr) {
        const int more = fill();
        if (more < 0) return -1;
        if (more > 0 && in_.in_buf[in_.in_pos] == '\n') take(1);
      }
      return copy && !put(reinterpret_cast<const unsigned char *>("\r\n"), 2) ? -2 : 1;
    }
  }

  const unsigned char *kept() const { return kept_; }
  int kept_len() const { return kept_len_; }

 private:
  void take(int n) {
    in_.in_pos = static_cast<decltype(in_.in_pos)>(in_.in_pos + n);
    in_.in_avail = static_cast<decltype(in_.in_avail)>(in_.in_avail - n);
  }

  // Keeps what kept_ has room for of the n bytes at src; how many it kept.
  int keep(const unsigned char *src, int n) {
    const int room = KEYWORD_KEPT - kept_len_;
    const int k = n < room ? n : room;
    for (int i = 0; i < k; ++i) kept_[kept_len_ + i] = src[i];
    kept_len_ += k;
    return k;
  }

  bool put(const unsigned char *src, int n) {
    for (int at = 0; at < n; at += COPY_CHUNK) {
      const int chunk = n - at < COPY_CHUNK ? n - at : COPY_CHUNK;
      if (!put_line(out_, src + at, chunk)) return false;
    }
    return true;
  }

  line_reader &in_;
  output_buffer &out_;
  bool ended_ = false;
  int kept_len_ = 0;
  unsigned char kept_[KEYWORD_KEPT];
};

yenc_piece_result failed(int r) {
  return r == -1 ? yenc_piece_result::read_failed : yenc_piece_result::write_failed;
}

}  // namespace

yenc_piece_result copy_yenc_piece(line_reader &in, output_buffer &out, std::uint16_t part_no,
                                  yenc_pieces &pieces) {
  piece_copy copy(in, out);
  // Up to the =ybegin line, the first line copied.
  yenc_begin begin;
  for (;;) {
    const int r = copy.line(false, true);
    if (r < 0) return failed(r);
    if (r == 0) return yenc_piece_result::no_begin;
    if (yenc_line_kind(copy.kept(), copy.kept_len()) != yenc_kind::begin) continue;
    if (!parse_ybegin(copy.kept(), copy.kept_len(), &begin) || !begin.has_size)
      return yenc_piece_result::unreadable;
    break;
  }
  const bool several = begin.part != 0;
  if ((several ? begin.part : 1u) != part_no) return yenc_piece_result::wrong_part;
  if (part_no == 1) pieces.size = begin.size;
  if (begin.total != 0) pieces.total = begin.total;
  bool last = !several || (pieces.total != 0 && begin.part == pieces.total);
  // The =ybegin line went into out as it was read; then the rest up to =yend.
  for (bool first = true;; first = false) {
    const int r = copy.line(true);
    if (r < 0) return failed(r);
    if (r == 0) return yenc_piece_result::no_end;
    const yenc_kind kind = yenc_line_kind(copy.kept(), copy.kept_len());
    if (kind == yenc_kind::part && first && several && pieces.total == 0) {
      yenc_part part;
      if (!parse_ypart(copy.kept(), copy.kept_len(), &part) || !part.has_end)
        return yenc_piece_result::unreadable;
      last = part.end == pieces.size;
    }
    if (kind == yenc_kind::end) return last ? yenc_piece_result::last : yenc_piece_result::copied;
  }
}
