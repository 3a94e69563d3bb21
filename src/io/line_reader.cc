// The line reader. A line ends at a CR, with the LF right behind it, or at an
// LF alone, so that text saved with either line end reads line by line; the
// line-end bytes in front of a line in a fresh fill are dropped.
#include "io/line_reader.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>  // the 32-byte compares of find_line_end_avx2
#endif

#include "io/buffers.h"
#include "io/char_class.h"
#include "io/file_ops.h"

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The first CR or LF among the n bytes at src, or null, 32 bytes a compare:
// get_line scans whole fills, where the wider compare pays.
__attribute__((target("avx2"))) const unsigned char *find_line_end_avx2(const unsigned char *src,
                                                                        int n) {
  if (n < 32) return find_line_end(src, n);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const auto hits_at = [cr, lf](const unsigned char *at) __attribute__((target("avx2"))) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
  };
  for (; n >= 32; src += 32, n -= 32) {
    const unsigned hits = hits_at(src);
    if (hits != 0) return src + std::countr_zero(hits);
  }
  if (n == 0) return nullptr;
  // The bytes in front of src hold no line end (see find_line_end).
  const unsigned char *last = src + n - 32;
  const unsigned hits = hits_at(last);
  return hits != 0 ? last + std::countr_zero(hits) : nullptr;
}

const bool HAVE_AVX2 = __builtin_cpu_supports("avx2");

const unsigned char *scan_line_end(const unsigned char *src, int n) {
  return HAVE_AVX2 ? find_line_end_avx2(src, n) : find_line_end(src, n);
}
#else
const unsigned char *scan_line_end(const unsigned char *src, int n) { return find_line_end(src, n); }
#endif

enum class fill_result { ok, failed, end };

// One fill of in_buf. When the line has no byte yet, the line-end bytes in
// front of the fill are dropped, and a fill of nothing else is followed by
// the next one. A CR LF pair split by a fill loses nothing: the LF is the
// first byte of the next fill and goes here.
fill_result fill(std::int16_t handle, bool line_started) {
  for (;;) {
    int got = file_read(handle, in_buf, IO_BUF_SIZE);
    in_pos = 0;
    if (got < 0) [[unlikely]] {
      in_avail = 0;
      return fill_result::failed;
    }
    in_avail = static_cast<std::uint16_t>(got);
    if (got == 0) return fill_result::end;
    if (line_started) return fill_result::ok;
    while (in_avail > 0 && (char_class[in_buf[in_pos]] & CC_EOL)) {
      ++in_pos;
      --in_avail;
    }
    if (in_avail > 0) return fill_result::ok;
  }
}

}  // namespace

// Benchmark before you change this: every line that crosses a fill, and every
// line of a piece outside its body, comes through it.
std::int16_t get_line(std::int16_t handle, unsigned char *line, int line_size) {
  // Bytes past keep_max are dropped until the line's end, so an over-long line
  // stays one line: a later piece of it would be taken for a line start.
  const int keep_max = line_size - 2;
  int stored = 0;
  for (;;) {
    if (in_avail == 0) {
      fill_result r = fill(handle, stored > 0);
      if (r == fill_result::failed) [[unlikely]]
        return -1;
      if (r == fill_result::end) return static_cast<std::int16_t>(stored);
    }
    const unsigned char *src = in_buf + in_pos;
    const unsigned char *end = scan_line_end(src, in_avail);
    const int run = end != nullptr ? static_cast<int>(end - src) : in_avail;
    const int keep = run < keep_max - stored ? run : keep_max - stored;
    if (keep > 0) {
      std::memcpy(line + stored, src, static_cast<std::size_t>(keep));
      stored += keep;
    }
    in_pos = static_cast<std::uint16_t>(in_pos + run);
    in_avail = static_cast<std::uint16_t>(in_avail - run);
    if (end == nullptr) continue;
    const unsigned char end_byte = *end;
    line[stored++] = end_byte;
    ++in_pos;
    --in_avail;
    if (end_byte == '\r' && in_avail > 0 && in_buf[in_pos] == '\n') {
      line[stored++] = '\n';
      ++in_pos;
      --in_avail;
    }
    return static_cast<std::int16_t>(stored);
  }
}
