// The AVX2 kernels of the decoders: the common-line loops, eight groups at
// a time, and the vector values of each encoding they use. Built into every
// x86-64 binary (unless it is configured without AVX2), in functions of
// their own that run only where the processor has AVX2 (best_vector_path);
// a single line's groups are left to the baseline.
#include "decode/vector_kernels.h"

#if QUILTA_HAS_AVX2
#include <immintrin.h>

#include "decode/codecs.h"
#include "decode/group_decode.h"

#define TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// The values of 32 characters, known to be six bits wide, and where they
// are bad, for decode_eight_groups_avx2.
struct uu_avx2 {
  // The space to the grave accent give 0 to 64, the accent's 64 standing
  // for 0; every other byte, a CR among them, is bad.
  template <bool GRAVE_BAD>
  TARGET_AVX2 static __m256i values6(__m256i ch, __m256i *bad) {
    const __m256i v = _mm256_sub_epi8(ch, _mm256_set1_epi8(32));
    *bad = _mm256_subs_epu8(v, _mm256_set1_epi8(GRAVE_BAD ? 63 : 64));
    return _mm256_and_si256(v, _mm256_set1_epi8(63));
  }
};

struct xx_avx2 {
  // By the two halves of the byte: the high half picks a row of the alphabet
  // ('+' and '-', digits, capitals, small letters, each of the letter runs in
  // two rows; none for the bytes from 128 on) and its offset, the low half
  // the columns of each row that hold a character of the alphabet. '+' is in
  // no row: its value is the 0 of every byte outside them, and it is the one
  // such byte that is not bad.
  template <bool>
  TARGET_AVX2 static __m256i values6(__m256i ch, __m256i *bad) {
    const __m256i rows = _mm256_setr_epi8(0, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 0, 1, 2, 4, 8, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i columns =
        _mm256_setr_epi8(10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 12, 4, 4, 5, 4, 4,  //
                         10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 12, 4, 4, 5, 4, 4);
    const __m256i offsets =
        _mm256_setr_epi8(0, 0, -44, -46, -53, -53, -59, -59, 0, 0, 0, 0, 0, 0, 0, 0,  //
                         0, 0, -44, -46, -53, -53, -59, -59, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(ch, 4), nibble);
    const __m256i low = _mm256_and_si256(ch, nibble);
    const __m256i in_row =
        _mm256_and_si256(_mm256_shuffle_epi8(rows, high), _mm256_shuffle_epi8(columns, low));
    const __m256i outside = _mm256_cmpeq_epi8(in_row, _mm256_setzero_si256());
    *bad = _mm256_andnot_si256(_mm256_cmpeq_epi8(ch, _mm256_set1_epi8('+')), outside);
    return _mm256_andnot_si256(outside, _mm256_add_epi8(ch, _mm256_shuffle_epi8(offsets, high)));
  }
};

// Eight groups at once, for characters whose values are known to be six
// bits wide (Codec::values6 says where a character is not one of the
// encoding): pairs of values joined to 12 bits and pairs of those to 24 by
// multiply-adds, the three bytes of each group picked out, and the lanes
// closed up into 24 bytes. Writes 32 bytes; ORs into bad bytes that are not
// 0 where characters are bad (with GRAVE_BAD, grave accents too).
template <typename Values, bool GRAVE_BAD>
TARGET_AVX2 inline void decode_eight_groups_avx2(const unsigned char *src,
                                                        unsigned char *dst, __m256i &bad) {
  const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
  __m256i bad_here;
  const __m256i v = Values::template values6<GRAVE_BAD>(chars, &bad_here);
  bad = _mm256_or_si256(bad, bad_here);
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

// Bytes decode_eight_groups_avx2 may write past the ones a line makes.
constexpr int AVX2_SLACK = 8;

// Every common line has eight groups and more.
static_assert((FULL_LINE_COUNT + 2) / 3 >= 8);

// The common lines at in_pos as decode_common_lines does, eight groups at a
// time, with the values Values gives.
// Benchmark before you change this: it decodes nearly every line.
template <typename Codec, typename Values, bool TRACK>
TARGET_AVX2 bool decode_common_lines_avx2(const group_tables &, line_reader &in,
                                          output_buffer &out) {
  const unsigned char *const start = in.in_buf + in.in_pos;
  const unsigned char *src = start;
  const unsigned char *const src_end = src + in.in_avail;
  unsigned char *dst = out.out_buf + out.out_len;
  unsigned char *const dst_end = out.out_buf + out.flush_mark - AVX2_SLACK;
  common_shape shape;
  while (src != src_end) {
    if (src[0] != shape.first) find_shape<Codec>(shape, src[0]);
    const int cr_at = shape.cr_at, groups = shape.groups;
    // groups < 8 never holds (static_assert above), but saying so lets the
    // compiler keep the constants of the group loop in registers.
    if (cr_at == 0 || groups < 8 || cr_at >= src_end - src || dst_end - dst < 3 * groups) break;
    const int len = common_line_end(src, src_end - src, cr_at);
    if (len == 0) break;
    if (Codec::SHORT_LINES && src[cr_at - 1] == ' ' && (!TRACK || shape.count > FULL_LINE_COUNT))
      break;
    __m256i bad = _mm256_setzero_si256();
    int g = 0;
    for (; g + 8 <= groups; g += 8)
      decode_eight_groups_avx2<Values, TRACK>(src + 1 + 4 * g, dst + 3 * g, bad);
    // The last groups once more with the ones before them.
    if (g < groups)
      decode_eight_groups_avx2<Values, TRACK>(src + 1 + 4 * (groups - 8), dst + 3 * (groups - 8),
                                             bad);
    if (!_mm256_testz_si256(bad, bad)) break;
    src += len;
    dst += shape.count;
  }
  in.in_pos = static_cast<std::uint16_t>(src - in.in_buf);
  in.in_avail = static_cast<std::uint16_t>(src_end - src);
  out.out_len = static_cast<std::int32_t>(dst - out.out_buf);
  return src != start;
}

template <typename Codec, typename Values>
constexpr group_kernels avx2_kernels() {
  return {decode_common_lines_avx2<Codec, Values, false>,
          decode_common_lines_avx2<Codec, Values, Codec::SHORT_LINES>, nullptr, nullptr};
}

constexpr group_kernels UU_AVX2 = avx2_kernels<uu_codec, uu_avx2>();
constexpr group_kernels XX_AVX2 = avx2_kernels<xx_codec, xx_avx2>();

}  // namespace

const group_kernels *avx2_group_kernels(group_codec codec) {
  return codec == group_codec::uu ? &UU_AVX2 : &XX_AVX2;
}

#else

const group_kernels *avx2_group_kernels(group_codec) { return nullptr; }

#endif
