// The vector line-end scans of the line reader.
#include "io/line_scan.h"

#include <bit>
#include <cstdint>

#include "io/vector_path.h"  // QUILTA_HAS_AVX2

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QUILTA_HAS_AVX2
#include <immintrin.h>
#endif

namespace {

#if defined(__SSE2__)
const unsigned char *find_line_end_sse2(const unsigned char *src, int n) {
  if (n < 16) return find_line_end_scalar(src, n);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const auto hits_at = [cr, lf](const unsigned char *at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
  };
  // Four blocks a step: a data line of 45 bytes ends in the first 64, so it
  // takes one step and one branch.
  for (; n >= 64; src += 64, n -= 64) {
    const std::uint64_t hits = std::uint64_t{hits_at(src)} | std::uint64_t{hits_at(src + 16)} << 16 |
                               std::uint64_t{hits_at(src + 32)} << 32 |
                               std::uint64_t{hits_at(src + 48)} << 48;
    if (hits != 0) return src + std::countr_zero(hits);
  }
  for (; n >= 16; src += 16, n -= 16) {
    const unsigned hits = hits_at(src);
    if (hits != 0) return src + std::countr_zero(hits);
  }
  if (n == 0) return nullptr;
  // The bytes in front of src hold no line end, so the first hit of this
  // block lies among the n bytes left.
  const unsigned char *last = src + n - 16;
  const unsigned hits = hits_at(last);
  return hits != 0 ? last + std::countr_zero(hits) : nullptr;
}
#endif

#if QUILTA_HAS_AVX2
__attribute__((target("avx2"))) const unsigned char *find_line_end_avx2(const unsigned char *src,
                                                                        int n) {
  if (n < 32) return find_line_end_sse2(src, n);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const auto hits_at = [cr, lf](const unsigned char *at) __attribute__((target("avx2"))) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
  };
  for (; n >= 32; src += 32, n -= 32) {
    const unsigned hits = hits_at(src);
    if (hits != 0) return src + std::countr_zero(hits);
  }
  if (n == 0) return nullptr;
  // The bytes in front of src hold no line end (see find_line_end_sse2).
  const unsigned char *last = src + n - 32;
  const unsigned hits = hits_at(last);
  return hits != 0 ? last + std::countr_zero(hits) : nullptr;
}
#endif

}  // namespace

line_end_scan sse2_line_end_scan() {
#if defined(__SSE2__)
  return find_line_end_sse2;
#else
  return nullptr;
#endif
}

line_end_scan avx2_line_end_scan() {
#if QUILTA_HAS_AVX2
  return find_line_end_avx2;
#else
  return nullptr;
#endif
}
