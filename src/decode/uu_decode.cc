// The uu line decoder. A line is decoded only when it can be uu data (the
// rule is spelled out at decode_lines_ref); its characters run from the
// space to the grave accent, which stands for 0 as the space does.
#include "decode/decoders.h"

#include <cstring>

#include "decode/decode_run.h"
#include "decode/group_decode.h"
#include "io/buffers.h"
#include "io/data_line.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

struct uu_values {
  unsigned char of[256];
  unsigned char flags[256];
};

constexpr uu_values make_uu_values() {
  uu_values v{};
  for (int ch = 0; ch < 256; ++ch) {
    v.of[ch] = static_cast<unsigned char>(ch == '`' ? 0 : ch - 32);
    // As is_uu_char has it: the space to the grave accent.
    v.flags[ch] = static_cast<unsigned char>(ch < 32 || ch > 96 ? GROUP_BAD : ch == '`' ? GROUP_GRAVE : 0);
  }
  return v;
}

constexpr uu_values UU_VALUES = make_uu_values();
constexpr group_tables UU_GROUPS = make_group_tables(UU_VALUES.of, UU_VALUES.flags);

struct uu_codec {
  static constexpr std::int16_t XX = 0;
  static constexpr bool SHORT_LINES = true;
  static constexpr unsigned char PAD = ' ';
  static int line_count(unsigned char ch) { return is_uu_char(ch) ? UU_VALUES.of[ch] : -1; }
#if defined(__SSE2__)
  // Bad: below the space or above the grave accent, where ch - 32 wraps or
  // passes 64; with GRAVE_BAD the accent's 64 too.
  template <bool GRAVE_BAD>
  static __m128i values(__m128i ch, __m128i *bad) {
    const __m128i v = _mm_sub_epi8(ch, _mm_set1_epi8(32));
    *bad = _mm_subs_epu8(v, _mm_set1_epi8(GRAVE_BAD ? 63 : 64));
    return _mm_andnot_si128(_mm_cmpeq_epi8(ch, _mm_set1_epi8('`')), v);
  }
#endif
#if QUILTA_AVX2_PATH
  // The space to the grave accent give 0 to 64, the accent's 64 standing
  // for 0; every other byte, a CR among them, is bad.
  template <bool GRAVE_BAD>
  QUILTA_TARGET_AVX2 static __m256i values6(__m256i ch, __m256i *bad) {
    const __m256i v = _mm256_sub_epi8(ch, _mm256_set1_epi8(32));
    *bad = _mm256_subs_epu8(v, _mm256_set1_epi8(GRAVE_BAD ? 63 : 64));
    return _mm256_and_si256(v, _mm256_set1_epi8(63));
  }
#endif
};

}  // namespace

void uu_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  uu_decode_via(best_vector_path(), in, out, status);
}

void uu_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status) {
  decode_start(status);
  *status = decode_lines<uu_codec>(in, out, UU_GROUPS, path);
  decode_finish(out, status);
}
