// The xx line decoder. Characters are looked up by their low seven bits;
// every character outside the alphabet has the value 0, as '+' does.
#include "decode/decoders.h"

#include <cstring>

#include "decode/group_decode.h"
#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/locate_begin.h"

unsigned char xx_table[128];

namespace {

void build_xx_table() {
  std::memset(xx_table, 0, sizeof xx_table);
  for (int i = 0; i < 64; ++i) xx_table[xx_alphabet[i] & 127] = static_cast<unsigned char>(i);
}

unsigned char value(unsigned char c) { return xx_table[c & 127]; }

// The group tables of every byte, high bytes by their low seven bits, made
// from xx_table as the call has just built it.
group_tables xx_groups() {
  unsigned char of[256];
  for (int ch = 0; ch < 256; ++ch) of[ch] = value(static_cast<unsigned char>(ch));
  return make_group_tables(of);
}

struct xx_codec {
  static constexpr unsigned char PAD = '+';
  static int count(unsigned char ch) { return value(ch); }
#if defined(__SSE2__)
  // The alphabet's runs, '+', '-', '0'-'9', 'A'-'Z', 'a'-'z', by compares;
  // every other character stays 0.
  static __m128i values(__m128i ch) {
    const __m128i c = _mm_and_si128(ch, _mm_set1_epi8(127));
    const auto run = [c](char lo, char hi, char base) {
      const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(lo - 1))),
                                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), c));
      return _mm_and_si128(in, _mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(lo - base))));
    };
    const __m128i minus = _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')), _mm_set1_epi8(1));
    return _mm_or_si128(_mm_or_si128(run('0', '9', 2), run('A', 'Z', 12)),
                        _mm_or_si128(run('a', 'z', 38), minus));
  }
#endif
#if QUILTA_AVX2_PATH
  // By the two halves of the low seven bits: the high half picks a row of
  // the alphabet ('-', digits, capitals, small letters, each of the letter
  // runs in two rows) and its offset, the low half the columns of each row
  // that hold a character of the alphabet. Only a CR is bad here.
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
    const __m256i c = _mm256_and_si256(ch, _mm256_set1_epi8(127));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
    const __m256i low = _mm256_and_si256(c, nibble);
    const __m256i in_row =
        _mm256_and_si256(_mm256_shuffle_epi8(rows, high), _mm256_shuffle_epi8(columns, low));
    const __m256i outside = _mm256_cmpeq_epi8(in_row, _mm256_setzero_si256());
    *bad = _mm256_cmpeq_epi8(ch, _mm256_set1_epi8('\r'));
    return _mm256_andnot_si256(outside, _mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, high)));
  }
#endif
};

// Decodes one line of count bytes; false when a byte could not be written.
bool decode_line_ref(std::int16_t out, const unsigned char *line, int count) {
  for (const unsigned char *src = line + 1; count > 0; count -= 3, src += 4) {
    unsigned char a = value(src[0]), b = value(src[1]), c = value(src[2]), d = value(src[3]);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (count >= 2 && !put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (count >= 3 && !put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
  }
  return true;
}

std::int16_t decode_lines_ref(std::int16_t in, std::int16_t out) {
  unsigned char line[DECODE_LINE_SIZE];
  for (;;) {
    std::int16_t len = get_line_ref(in, line, DECODE_LINE_SIZE);
    if (len <= 0) return DECODE_INPUT_FAILED;
    if (is_end_line(line, len)) return DECODE_DONE;
    int count = value(line[0]);
    if (count == 0) {
      len = get_line_ref(in, line, DECODE_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    // Places the line did not fill read as '+', value 0, never as bytes of
    // an earlier line. A count of 63 reads up to place 84 of the buffer.
    int need = 1 + (count + 2) / 3 * 4;
    if (need > len) std::memset(line + len, '+', static_cast<std::size_t>(need - len));
    if (!decode_line_ref(out, line, count)) return DECODE_OUTPUT_FAILED;
  }
}

void start(std::int16_t *status) {
  out_len = 0;
  in_avail = 0;
  in_pos = 0;
  *status = DECODE_NO_END;
  build_xx_table();
}

// The flush runs on every way out, so the bytes decoded before a failure
// still reach the output file.
void finish(std::int16_t out, std::int16_t *status) {
  if (!put_byte(out, 0, 1)) *status = DECODE_OUTPUT_FAILED;
}

}  // namespace

void xx_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  xx_decode_via(best_vector_path(), in, out, status);
}

void xx_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status) {
  start(status);
  const group_tables groups = xx_groups();
  *status = decode_lines<xx_codec>(in, out, groups, path);
  finish(out, status);
}

void xx_decode_ref(std::int16_t in, std::int16_t out, std::int16_t *status) {
  start(status);
  *status = decode_lines_ref(in, out);
  finish(out, status);
}
