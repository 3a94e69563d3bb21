// The line reader. A line ends at a CR, with the LF right behind it, or at an
// LF alone, so that text saved with either line end reads line by line; the
// line-end bytes in front of a line in a fresh fill are dropped.
#include "io/line_reader.h"

#include "io/buffers.h"
#include "io/char_class.h"
#include "io/file_ops.h"
#include "io/line_scan.h"

namespace {

// Until the first line is read the scans are these, which take the
// processor's best path on their first call and hand the call on: the path
// is asked for on first use, never while static objects start up.
const unsigned char *first_line_scan(const unsigned char *src, int n);
const unsigned char *first_fill_scan(const unsigned char *src, int n);

// The scan of a whole fill, in get_line.
line_end_scan fill_scan = first_fill_scan;

// The scans of path: a wider compare for a whole fill, where it pays; the
// baseline's for a single line, which is short.
void set_scans(vector_path path) {
  line_end_scan sse2 = sse2_line_end_scan(), avx2 = avx2_line_end_scan();
  line_scan = find_line_end_scalar;
  fill_scan = find_line_end_scalar;
  if (path == vector_path::scalar || sse2 == nullptr) return;
  line_scan = sse2;
  fill_scan = path == vector_path::avx2 && avx2 != nullptr ? avx2 : sse2;
}

const unsigned char *first_line_scan(const unsigned char *src, int n) {
  set_scans(chosen_vector_path());
  return line_scan(src, n);
}

const unsigned char *first_fill_scan(const unsigned char *src, int n) {
  set_scans(chosen_vector_path());
  return fill_scan(src, n);
}

enum class fill_result { ok, failed, end };

// One fill of in_buf. When the line has no byte yet, the line-end bytes in
// front of the fill are dropped, and a fill of nothing else is followed by
// the next one. A CR LF pair split by a fill loses nothing: the LF is the
// first byte of the next fill and goes here.
fill_result fill(line_reader &in, bool line_started) {
  for (;;) {
    int got = file_read(in.handle, in.in_buf, IO_BUF_SIZE);
    in.in_pos = 0;
    if (got < 0) [[unlikely]] {
      in.in_avail = 0;
      return fill_result::failed;
    }
    in.in_avail = static_cast<std::uint16_t>(got);
    if (got == 0) return fill_result::end;
    if (line_started) return fill_result::ok;
    while (in.in_avail > 0 && (char_class[in.in_buf[in.in_pos]] & CC_EOL)) {
      ++in.in_pos;
      --in.in_avail;
    }
    if (in.in_avail > 0) return fill_result::ok;
  }
}

}  // namespace

line_end_scan line_scan = first_line_scan;

const unsigned char *find_line_end_scalar(const unsigned char *src, int n) {
  for (; n > 0; ++src, --n)
    if (*src == '\r' || *src == '\n') return src;
  return nullptr;
}

void use_line_reader_path(vector_path path) { set_scans(path); }

bool skip_to_end(line_reader &in) {
  in.in_pos = in.in_avail = 0;
  for (;;) {
    int got = file_read(in.handle, in.in_buf, IO_BUF_SIZE);
    if (got < 0) return false;
    if (got == 0) return true;
  }
}

// Benchmark before you change this: every line that crosses a fill, and every
// line of a piece outside its body, comes through it.
std::int16_t get_line(line_reader &in, unsigned char *line, int line_size) {
  // Bytes past keep_max are dropped until the line's end, so an over-long line
  // stays one line: a later piece of it would be taken for a line start.
  const int keep_max = line_size - 2;
  int stored = 0;
  for (;;) {
    if (in.in_avail == 0) {
      fill_result r = fill(in, stored > 0);
      if (r == fill_result::failed) [[unlikely]]
        return -1;
      if (r == fill_result::end) return static_cast<std::int16_t>(stored);
    }
    // The counters are worked on in locals and stored once: kept in the
    // reader across the scan, the compiler would pack their two updates
    // into one vector store that the next load has to wait for.
    const unsigned char *const buf = in.in_buf;
    int pos = in.in_pos, avail = in.in_avail;
    const unsigned char *src = buf + pos;
    const unsigned char *end = fill_scan(src, avail);
    const int run = end != nullptr ? static_cast<int>(end - src) : avail;
    const int keep = run < keep_max - stored ? run : keep_max - stored;
    if (keep > 0) {
      std::memcpy(line + stored, src, static_cast<std::size_t>(keep));
      stored += keep;
    }
    pos += run;
    avail -= run;
    if (end == nullptr) {
      in.in_pos = static_cast<std::uint16_t>(pos);
      in.in_avail = static_cast<std::uint16_t>(avail);
      continue;
    }
    const unsigned char end_byte = *end;
    line[stored++] = end_byte;
    ++pos;
    --avail;
    if (end_byte == '\r' && avail > 0 && buf[pos] == '\n') {
      line[stored++] = '\n';
      ++pos;
      --avail;
    }
    in.in_pos = static_cast<std::uint16_t>(pos);
    in.in_avail = static_cast<std::uint16_t>(avail);
    return static_cast<std::int16_t>(stored);
  }
}
