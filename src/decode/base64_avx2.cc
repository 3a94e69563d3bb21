// The AVX2 run loop of the base64 decoder, eight groups at a time. Built
// into every x86-64 binary (unless it is configured without AVX2), in
// functions of their own that run only where the processor has AVX2
// (best_vector_path); a single line's groups are left to the baseline.
#include "decode/base64_kernels.h"

#if QUILTA_HAS_AVX2
#include <immintrin.h>

#define TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// The values of 32 characters, by the two halves of each byte: the high
// half picks a row of the alphabet (digits and '+' and '/', capitals, small
// letters, each letter run in two rows; none for the bytes from 128 on)
// and the offset that turns the row's characters into values, the low half
// the columns that hold a character in each row. '/' shares its row with
// '+' but takes the offset one row down. ORs into bad lanes that are not 0
// where a character is not of the alphabet.
TARGET_AVX2 inline __m256i values32(__m256i ch, __m256i &bad) {
  // Bit r of columns[low] is set where row r has no character in that
  // column; rows[high] is the bit of that row, 0x10 (set in every column)
  // for the rows without characters.
  const __m256i columns =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                       0x1B, 0x1B, 0x1B, 0x1A,  //
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                       0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i rows =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10,  //
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10);
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                       0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(ch, 4), nibble);
  const __m256i low = _mm256_and_si256(ch, nibble);
  bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_shuffle_epi8(columns, low),
                                              _mm256_shuffle_epi8(rows, high)));
  const __m256i slash = _mm256_cmpeq_epi8(ch, _mm256_set1_epi8('/'));
  return _mm256_add_epi8(ch, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(high, slash)));
}

// Eight groups at once: pairs of values joined to 12 bits and pairs of
// those to 24 by multiply-adds, the three bytes of each group picked out,
// and the lanes closed up into 24 bytes. Writes 32 bytes.
TARGET_AVX2 inline void decode_eight_groups(const unsigned char *src, unsigned char *dst,
                                            __m256i &bad) {
  const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
  const __m256i v = values32(chars, bad);
  // a * 64 + b and c * 64 + d in 16 bits, then (a b) * 4096 + (c d) in 32.
  const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i joined = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  // The group's first byte is bits 16-23 of its lane, the last bits 0-7.
  const __m256i picked = _mm256_shuffle_epi8(
      joined, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                               5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i packed =
      _mm256_permutevar8x32_epi32(picked, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), packed);
}

static_assert(BASE64_SLACK >= 8, "decode_eight_groups writes 8 bytes past its 24");

// The plain lines of the run as the baseline's run_lines decodes them,
// eight groups at a time.
// Benchmark before you change this: it decodes nearly every line.
TARGET_AVX2 bool run_lines_avx2(line_reader &in, output_buffer &out, int run_chars) {
  if (run_chars < 32) return false;
  const unsigned char *const start = in.in_buf + in.in_pos;
  const unsigned char *src = start;
  const unsigned char *const src_end = src + in.in_avail;
  unsigned char *dst = out.out_buf + out.out_len;
  unsigned char *const dst_end = out.out_buf + out.flush_mark - BASE64_SLACK;
  const int groups = run_chars / 4, bytes = 3 * groups;
  while (run_chars < src_end - src && dst_end - dst >= bytes) {
    if (src[run_chars] != '\r' && src[run_chars] != '\n') break;
    __m256i bad = _mm256_setzero_si256();
    int g = 0;
    for (; g + 8 <= groups; g += 8) decode_eight_groups(src + 4 * g, dst + 3 * g, bad);
    // The last groups once more with the ones before them.
    if (g < groups) decode_eight_groups(src + 4 * (groups - 8), dst + 3 * (groups - 8), bad);
    if (!_mm256_testz_si256(bad, bad)) break;
    src += base64_line_len(src, src_end - src, run_chars);
    dst += bytes;
  }
  in.in_pos = static_cast<decltype(in.in_pos)>(src - in.in_buf);
  in.in_avail = static_cast<decltype(in.in_avail)>(src_end - src);
  out.out_len = static_cast<decltype(out.out_len)>(dst - out.out_buf);
  return src != start;
}

}  // namespace

base64_run_loop base64_avx2_run_lines() { return run_lines_avx2; }

#else

base64_run_loop base64_avx2_run_lines() { return nullptr; }

#endif
