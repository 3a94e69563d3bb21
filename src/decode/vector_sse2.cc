// The SSE2 kernels of the decoders: four groups of four characters at a
// time, the vector values of each encoding, and the common-line loop over
// them. The baseline path of every x86-64 build; without SSE2 in the build
// there are none, and the baseline is the scalar path.
#include "decode/vector_kernels.h"

#include "decode/codecs.h"
#include "decode/group_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// The values of 16 characters, and where they are bad, for decode_four_groups.
struct uu_sse2 {
  // Bad: below the space or above the grave accent, where ch - 32 wraps or
  // passes 64; with GRAVE_BAD the accent's 64 too.
  template <bool GRAVE_BAD>
  static __m128i values(__m128i ch, __m128i *bad) {
    const __m128i v = _mm_sub_epi8(ch, _mm_set1_epi8(32));
    *bad = _mm_subs_epu8(v, _mm_set1_epi8(GRAVE_BAD ? 63 : 64));
    return _mm_andnot_si128(_mm_cmpeq_epi8(ch, _mm_set1_epi8('`')), v);
  }
};

struct xx_sse2 {
  // The alphabet's runs, '+', '-', '0'-'9', 'A'-'Z', 'a'-'z', by signed
  // compares, under which the bytes from 128 on fall below every run.
  template <bool>
  static __m128i values(__m128i ch, __m128i *bad) {
    const auto run = [ch](char lo, char hi, char base) {
      const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(ch, _mm_set1_epi8(static_cast<char>(lo - 1))),
                                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), ch));
      return _mm_and_si128(in, _mm_sub_epi8(ch, _mm_set1_epi8(static_cast<char>(lo - base))));
    };
    const __m128i minus = _mm_and_si128(_mm_cmpeq_epi8(ch, _mm_set1_epi8('-')), _mm_set1_epi8(1));
    const __m128i v = _mm_or_si128(_mm_or_si128(run('0', '9', 2), run('A', 'Z', 12)),
                                   _mm_or_si128(run('a', 'z', 38), minus));
    // Of the bytes of value 0, only '+' is of the alphabet.
    *bad = _mm_andnot_si128(_mm_cmpeq_epi8(ch, _mm_set1_epi8('+')),
                            _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return v;
  }
};

// Four groups at once: 16 characters whose values Values::values gives, in
// the 32-bit lanes a | b << 8 | c << 16 | d << 24, make the three bytes of
// each lane in place by shifts and masks (nothing crosses a lane), and the
// lanes are then closed up two by two into 12 bytes. Writes 14 bytes, and
// ORs into bad bytes that are not 0 where the characters were not of the
// encoding, or, with GRAVE_BAD, grave accents.
template <typename Values, bool GRAVE_BAD>
inline void decode_four_groups(const unsigned char *src, unsigned char *dst, __m128i &bad) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
  __m128i bad_here;
  const __m128i v = Values::template values<GRAVE_BAD>(chars, &bad_here);
  bad = _mm_or_si128(bad, bad_here);
  const auto mask = [](int m) { return _mm_set1_epi32(m); };
  // First byte (a << 2 | b >> 4), second (b << 4 | c >> 2), third (c << 6 | d).
  const __m128i first = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 2), mask(0xFC)),
                                     _mm_and_si128(_mm_srli_epi32(v, 12), mask(0x0F)));
  const __m128i second = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 4), mask(0xF000)),
                                      _mm_and_si128(_mm_srli_epi32(v, 10), mask(0x3F00)));
  const __m128i third = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 6), mask(0xC00000)),
                                     _mm_and_si128(_mm_srli_epi32(v, 8), mask(0xFF0000)));
  const __m128i lanes = _mm_or_si128(first, _mm_or_si128(second, third));
  // Each half: the 3 bytes of its high lane moved down next to its low lane.
  const __m128i halves =
      _mm_or_si128(_mm_and_si128(lanes, _mm_set1_epi64x(0x0000000000FFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(lanes, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), halves);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 6), _mm_unpackhi_epi64(halves, halves));
}

// Decodes groups groups as decode_groups_scalar does, with the same bytes;
// true when every character is one of the encoding (and, with GRAVE_BAD, no
// grave accent).
// Benchmark before you change this: on the baseline path most data bytes go
// through it.
template <typename Values, bool GRAVE_BAD>
inline bool decode_groups(const group_tables &t, const unsigned char *src, unsigned char *dst,
                          int groups) {
  if (groups >= 4) {
    __m128i bad = _mm_setzero_si128();
    int g = 0;
    for (; g + 4 <= groups; g += 4)
      decode_four_groups<Values, GRAVE_BAD>(src + 4 * g, dst + 3 * g, bad);
    // The last groups once more with the ones before them: the same bytes
    // again where they overlap.
    if (g < groups)
      decode_four_groups<Values, GRAVE_BAD>(src + 4 * (groups - 4), dst + 3 * (groups - 4), bad);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
  }
  return scalar_groups::run<GRAVE_BAD>(t, src, dst, groups);
}

// decode_groups as Groups of decode_common_lines.
template <typename Values>
struct sse2_groups {
  template <bool GRAVE_BAD>
  static bool run(const group_tables &t, const unsigned char *src, unsigned char *dst,
                  int groups) {
    return decode_groups<Values, GRAVE_BAD>(t, src, dst, groups);
  }
};

template <typename Codec, typename Values>
constexpr group_kernels sse2_kernels() {
  return {decode_common_lines<Codec, false, sse2_groups<Values>>,
          decode_common_lines<Codec, Codec::SHORT_LINES, sse2_groups<Values>>,
          decode_groups<Values, false>, decode_groups<Values, Codec::SHORT_LINES>};
}

constexpr group_kernels UU_SSE2 = sse2_kernels<uu_codec, uu_sse2>();
constexpr group_kernels XX_SSE2 = sse2_kernels<xx_codec, xx_sse2>();

}  // namespace

const group_kernels *sse2_group_kernels(group_codec codec) {
  return codec == group_codec::uu ? &UU_SSE2 : &XX_SSE2;
}

#else

const group_kernels *sse2_group_kernels(group_codec) { return nullptr; }

#endif
