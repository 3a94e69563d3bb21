// The uu line decoder. Values are the character's code less 32 in 8-bit
// arithmetic and are not masked to six bits, so a stray lower-case letter
// reaches the output through its high bits. The grave accent stands for 0,
// as the space does.
#include "decode/decoders.h"

#include <cstring>

#include "decode/group_decode.h"
#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

struct uu_values {
  unsigned char of[256];
};

constexpr uu_values make_uu_values() {
  uu_values v{};
  for (int ch = 0; ch < 256; ++ch) v.of[ch] = static_cast<unsigned char>(ch == '`' ? 0 : ch - 32);
  return v;
}

constexpr uu_values UU_VALUES = make_uu_values();
constexpr group_tables UU_GROUPS = make_group_tables(UU_VALUES.of);

struct uu_codec {
  static constexpr unsigned char PAD = ' ';
  // The count of a line as a signed 8-bit value: negative for the bytes
  // below the space and from 160 on.
  static int count(unsigned char ch) { return static_cast<signed char>(UU_VALUES.of[ch]); }
#if defined(__SSE2__)
  static __m128i values(__m128i ch) {
    const __m128i grave = _mm_cmpeq_epi8(ch, _mm_set1_epi8('`'));
    return _mm_andnot_si128(grave, _mm_sub_epi8(ch, _mm_set1_epi8(32)));
  }
#endif
#if QUILTA_AVX2_PATH
  // Only the space to the grave accent have six-bit values (the accent's 64
  // stands for 0); every other byte, a CR among them, is bad here.
  QUILTA_TARGET_AVX2 static __m256i values6(__m256i ch, __m256i *bad) {
    const __m256i v = _mm256_sub_epi8(ch, _mm256_set1_epi8(32));
    *bad = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(65)), v);
    return _mm256_and_si256(v, _mm256_set1_epi8(63));
  }
#endif
};

// Characters a count of n bytes reads: whole groups of four, and of a last
// part group one character more than the bytes it makes.
int chars_needed(int n) { return 1 + (n / 3) * 4 + (n % 3 ? n % 3 + 1 : 0); }

// Decodes one line of count bytes; false when a byte could not be written.
bool decode_line_ref(std::int16_t out, const unsigned char *line, int count) {
  const unsigned char *src = line + 1;
  for (;;) {
    unsigned char a = static_cast<unsigned char>(src[0] - 32);
    unsigned char b = static_cast<unsigned char>(src[1] - 32);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (--count == 0) return true;
    unsigned char c = static_cast<unsigned char>(src[2] - 32);
    if (!put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (--count == 0) return true;
    unsigned char d = static_cast<unsigned char>(src[3] - 32);
    if (!put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
    if (--count == 0) return true;
    src += 4;
  }
}

std::int16_t decode_lines_ref(std::int16_t in, std::int16_t out) {
  unsigned char line[DECODE_LINE_SIZE];
  for (;;) {
    std::int16_t len = get_line_ref(in, line, DECODE_LINE_SIZE);
    if (len <= 0) return DECODE_INPUT_FAILED;
    for (int i = 0; i < len; ++i)
      if (line[i] == '`') line[i] = ' ';
    if (is_end_line(line, len)) return DECODE_DONE;
    int count = static_cast<signed char>(line[0] - 32);
    if (count == 0) {
      len = get_line_ref(in, line, DECODE_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    // A blank line, a tab or a high byte in front is no uu data line: it
    // carries nothing, and decoding goes on with the next line.
    if (count < 0 || count > MAX_LINE_COUNT) continue;
    // Places the line did not fill read as value 0, never as bytes of an
    // earlier line.
    int need = chars_needed(count);
    if (need > len) std::memset(line + len, ' ', static_cast<std::size_t>(need - len));
    if (!decode_line_ref(out, line, count)) return DECODE_OUTPUT_FAILED;
  }
}

void start(std::int16_t *status) {
  out_len = 0;
  in_avail = 0;
  in_pos = 0;
  *status = DECODE_NO_END;
}

// The flush runs on every way out, so the bytes decoded before a failure
// still reach the output file.
void finish(std::int16_t out, std::int16_t *status) {
  if (!put_byte(out, 0, 1)) *status = DECODE_OUTPUT_FAILED;
}

}  // namespace

void uu_decode(std::int16_t in, std::int16_t out, std::int16_t *status) {
  uu_decode_via(best_vector_path(), in, out, status);
}

void uu_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status) {
  start(status);
  *status = decode_lines<uu_codec>(in, out, UU_GROUPS, path);
  finish(out, status);
}

void uu_decode_ref(std::int16_t in, std::int16_t out, std::int16_t *status) {
  start(status);
  *status = decode_lines_ref(in, out);
  finish(out, status);
}
