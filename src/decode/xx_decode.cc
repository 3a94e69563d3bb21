// The xx line decoder. A line is decoded only when it can be xx data (the
// rule is spelled out at decode_lines_ref): all its characters are of the
// alphabet, so each is looked up by its low seven bits in xx_table.
#include "decode/decoders.h"

#include <cstring>

#include "decode/decode_run.h"
#include "decode/group_decode.h"
#include "io/buffers.h"
#include "io/data_line.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

unsigned char xx_table[128];

void build_xx_table() {
  std::memset(xx_table, 0, sizeof xx_table);
  for (int i = 0; i < 64; ++i) xx_table[xx_alphabet[i] & 127] = static_cast<unsigned char>(i);
}

namespace {

unsigned char value(unsigned char c) { return xx_table[c & 127]; }

// The group tables of every byte, made from xx_table as the call has just
// built it; a byte outside the alphabet is bad.
group_tables xx_groups() {
  unsigned char of[256], flags[256];
  for (int ch = 0; ch < 256; ++ch) {
    of[ch] = value(static_cast<unsigned char>(ch));
    flags[ch] = xx_value(static_cast<unsigned char>(ch)) < 0 ? GROUP_BAD : 0;
  }
  return make_group_tables(of, flags);
}

struct xx_codec {
  static constexpr std::int16_t XX = 1;
  static constexpr bool SHORT_LINES = false;
  static constexpr unsigned char PAD = '+';
  static int line_count(unsigned char ch) { return xx_value(ch); }
#if defined(__SSE2__)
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
#endif
#if QUILTA_AVX2_PATH
  // By the two halves of the byte: the high half picks a row of the alphabet
  // ('+' and '-', digits, capitals, small letters, each of the letter runs in
  // two rows; none for the bytes from 128 on) and its offset, the low half
  // the columns of each row that hold a character of the alphabet. '+' is in
  // no row: its value is the 0 of every byte outside them, and it is the one
  // such byte that is not bad.
  template <bool>
  QUILTA_TARGET_AVX2 static __m256i values6(__m256i ch, __m256i *bad) {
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
#endif
};

}  // namespace

void xx_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  xx_decode_via(best_vector_path(), in, out, status);
}

void xx_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status) {
  decode_start(status);
  build_xx_table();
  const group_tables groups = xx_groups();
  *status = decode_lines<xx_codec>(in, out, groups, path);
  decode_finish(out, status);
}
