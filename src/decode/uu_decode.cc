// The uu line decoder. A line is decoded only when it can be uu data (the
// rule is spelled out at decode_lines_ref); its characters run from the
// space to the grave accent, which stands for 0 as the space does.
#include "decode/decoders.h"

#include <cstring>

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

// Characters a count of n bytes reads: whole groups of four, and of a last
// part group one character more than the bytes it makes.
int chars_needed(int n) { return 1 + data_chars_needed(n); }

// Decodes one line of count bytes (none for 0); false when a byte could not
// be written.
bool decode_line_ref(std::int16_t out, const unsigned char *line, int count) {
  if (count == 0) return true;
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

// Which lines give bytes:
// - The end line ("end" first) ends the decode. It is looked at first.
// - A data line is one that data_line finds to fit its count. In a stream
//   in which no data line has yet shown a grave accent, a line short of its
//   count is one too, when its count is at most a full line's: uu written
//   with spaces for 0 may have lost its trailing spaces in a mailer, and the
//   missing places read as 0. Every other line (blank, text, a signature, a
//   cut line, headers) is passed over and gives nothing.
// - A data line of count 0 is the zero-length line: after it exactly one
//   more line is read, and only an end line there ends the decode well.
// - A data line of a full line's 45 bytes or more is decoded at once. Only
//   the last data line carries fewer, so a shorter one is held: it gives its
//   bytes when the zero-length line, the end line, the end of the input or a
//   failed read comes next; a longer data line next drops it, and a second
//   shorter one takes its place.
std::int16_t decode_lines_ref(std::int16_t in, std::int16_t out) {
  unsigned char line[DECODE_LINE_SIZE];
  unsigned char held[DECODE_LINE_SIZE];
  int held_count = 0;
  bool grave_seen = false;
  for (;;) {
    std::int16_t len = get_line_ref(in, line, DECODE_LINE_SIZE);
    if (len <= 0)
      return decode_line_ref(out, held, held_count) ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
    if (is_end_line(line, len))
      return decode_line_ref(out, held, held_count) ? DECODE_DONE : DECODE_OUTPUT_FAILED;
    const data_line_shape shape = data_line(line, len, 0);
    const bool short_data =
        shape.fit == DATA_SHORT && !grave_seen && shape.count <= FULL_LINE_COUNT;
    if (shape.fit != DATA_FITS && !short_data) continue;
    if (shape.grave) grave_seen = true;
    if (shape.count == 0) {
      if (!decode_line_ref(out, held, held_count)) return DECODE_OUTPUT_FAILED;
      len = get_line_ref(in, line, DECODE_LINE_SIZE);
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    // The line's characters with its grave accents as spaces, then spaces up
    // to the last place the count reads: a stripped blank is never decoded.
    const int stored = 1 + shape.chars, need = chars_needed(shape.count);
    for (int i = 0; i < stored; ++i)
      if (line[i] == '`') line[i] = ' ';
    if (need > stored) std::memset(line + stored, ' ', static_cast<std::size_t>(need - stored));
    if (shape.count < FULL_LINE_COUNT) {
      std::memcpy(held, line, static_cast<std::size_t>(need));
      held_count = shape.count;
      continue;
    }
    held_count = 0;
    if (!decode_line_ref(out, line, shape.count)) return DECODE_OUTPUT_FAILED;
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
