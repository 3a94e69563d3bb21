// The AVX2 data loop of the yEnc decoder: 32 bytes a compare. Built into
// every x86-64 binary (unless it is configured without AVX2), in a function
// of its own that runs only where the processor has AVX2 (best_vector_path).
#include "decode/yenc_kernels.h"

#if QUILTA_HAS_AVX2
#include <immintrin.h>

#include <bit>

#include "decode/yenc_loop.h"

#define TARGET_AVX2 __attribute__((target("avx2")))

namespace {

struct avx2_run {
  // As the SSE2 run, 32 bytes a step; a run shorter than 32 bytes is
  // scanned a byte at a time.
  // Benchmark before you change this.
  TARGET_AVX2 static std::ptrdiff_t run(const unsigned char *src, std::ptrdiff_t n,
                                        unsigned char *dst) {
    if (n < 32) return yenc_run_scalar(src, n, dst);
    const __m256i offset = _mm256_set1_epi8(static_cast<char>(YENC_OFFSET));
    const __m256i equals = _mm256_set1_epi8('='), cr = _mm256_set1_epi8('\r'),
                  lf = _mm256_set1_epi8('\n');
    std::ptrdiff_t k = 0;
    for (;;) {
      if (k + 32 > n) k = n - 32;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + k), _mm256_sub_epi8(v, offset));
      const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, equals),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(v, cr),
                                                          _mm256_cmpeq_epi8(v, lf)));
      if (const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit)))
        return k + std::countr_zero(bits);
      k += 32;
      if (k == n) return n;
    }
  }
};

// flatten: the loop and its run are inlined here, under this function's
// instruction set, rather than called once per run.
TARGET_AVX2 __attribute__((flatten)) void data_avx2(yenc_span &s) { yenc_data_loop<avx2_run>(s); }

}  // namespace

yenc_data_fn yenc_data_avx2() { return data_avx2; }

#else

yenc_data_fn yenc_data_avx2() { return nullptr; }

#endif
