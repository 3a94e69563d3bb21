// The SSE2 data loop of the yEnc decoder: 16 bytes a compare. The baseline
// path of every x86-64 build; without SSE2 in the build there is none, and
// the baseline is the scalar loop.
#include "decode/yenc_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <bit>

#include "decode/yenc_loop.h"

namespace {

// Where the 16 bytes of v are '=', CR or LF: one bit each.
inline unsigned special_bits(__m128i v) {
  const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

struct sse2_run {
  // Each step stores all 16 bytes less 42 and then looks for the first
  // special one; the last step overlaps the one before it, which writes the
  // same bytes again, so that no byte is left to a scalar tail.
  // Benchmark before you change this.
  static std::ptrdiff_t run(const unsigned char *src, std::ptrdiff_t n, unsigned char *dst) {
    if (n < 16) return yenc_run_scalar(src, n, dst);
    const __m128i offset = _mm_set1_epi8(static_cast<char>(YENC_OFFSET));
    std::ptrdiff_t k = 0;
    for (;;) {
      if (k + 16 > n) k = n - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), _mm_sub_epi8(v, offset));
      if (const unsigned bits = special_bits(v)) return k + std::countr_zero(bits);
      k += 16;
      if (k == n) return n;
    }
  }
};

void data_sse2(yenc_span &s) { yenc_data_loop<sse2_run>(s); }

}  // namespace

yenc_data_fn yenc_data_sse2() { return data_sse2; }

#else

yenc_data_fn yenc_data_sse2() { return nullptr; }

#endif
