// The scalar and the baseline kernels of the base64 decoder, and the
// kernels of each path. The baseline is written in the compiler's own
// vectors, sixteen characters a step: SSE2 on x86-64, NEON on aarch64; on a
// big-endian host the baseline is the scalar code.
#include "decode/base64_kernels.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "format/base64_line.h"
#include "io/buffers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Scalar ---------------------------------------------------------------

// Each character's value, BAD for a byte outside the alphabet ('=' too).
constexpr unsigned char BAD = 0x80;

struct value_table {
  unsigned char of[256];
};

constexpr value_table make_values() {
  value_table t{};
  for (int c = 0; c < 256; ++c) t.of[c] = BAD;
  for (int v = 0; v < 64; ++v)
    t.of[static_cast<unsigned char>(base64_alphabet[v])] = static_cast<unsigned char>(v);
  return t;
}

constexpr value_table VALUES = make_values();

bool decode_groups_scalar(const unsigned char *src, unsigned char *dst, int groups) {
  const unsigned char *const src_end = src + 4 * groups;
  unsigned bad = 0;
  for (; src != src_end; src += 4, dst += 3) {
    const unsigned a = VALUES.of[src[0]], b = VALUES.of[src[1]], c = VALUES.of[src[2]],
                   d = VALUES.of[src[3]];
    bad |= a | b | c | d;
    dst[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    dst[1] = static_cast<unsigned char>(b << 4 | c >> 2);
    dst[2] = static_cast<unsigned char>(c << 6 | d);
  }
  return (bad & BAD) == 0;
}

// ---- Baseline: sixteen characters a step ----------------------------------

using byte16 = unsigned char __attribute__((vector_size(16)));
using word4 = std::uint32_t __attribute__((vector_size(16)));
using dword2 = std::uint64_t __attribute__((vector_size(16)));

// The values of 16 characters; ORs into bad lanes that are not 0 where a
// character is not of the alphabet.
#if defined(__SSE2__)
// The alphabet's runs by signed compares, under which the bytes from 128 on
// fall below every run.
inline byte16 values16(byte16 chars, byte16 &bad) {
  const __m128i ch = reinterpret_cast<__m128i>(chars);
  const auto in = [ch](char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(ch, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), ch));
  };
  const __m128i upper = in('A', 'Z'), lower = in('a', 'z'), digit = in('0', '9');
  const __m128i plus = _mm_cmpeq_epi8(ch, _mm_set1_epi8('+'));
  const __m128i slash = _mm_cmpeq_epi8(ch, _mm_set1_epi8('/'));
  // What each run adds to its characters: -65, -71, +4, +19 ('+' to 62),
  // +16 ('/' to 63).
  const __m128i shift = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-65)), _mm_and_si128(lower, _mm_set1_epi8(-71))),
      _mm_or_si128(_mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(4)),
                                _mm_and_si128(plus, _mm_set1_epi8(19))),
                   _mm_and_si128(slash, _mm_set1_epi8(16))));
  const __m128i ok = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(_mm_or_si128(digit, plus), slash));
  bad |= reinterpret_cast<byte16>(_mm_andnot_si128(ok, _mm_set1_epi8(-1)));
  return reinterpret_cast<byte16>(_mm_add_epi8(ch, shift));
}
#else
inline byte16 values16(byte16 ch, byte16 &bad) {
  const byte16 upper = reinterpret_cast<byte16>(static_cast<byte16>(ch - 'A') < 26);
  const byte16 lower = reinterpret_cast<byte16>(static_cast<byte16>(ch - 'a') < 26);
  const byte16 digit = reinterpret_cast<byte16>(static_cast<byte16>(ch - '0') < 10);
  const byte16 plus = reinterpret_cast<byte16>(ch == '+');
  const byte16 slash = reinterpret_cast<byte16>(ch == '/');
  bad |= ~(upper | lower | digit | plus | slash);
  return (upper & static_cast<byte16>(ch - 65)) | (lower & static_cast<byte16>(ch - 71)) |
         (digit & static_cast<byte16>(ch + 4)) | (plus & 62) | (slash & 63);
}
#endif

// Four groups: the values a, b, c, d of each group in the 32-bit lane
// a | b << 8 | c << 16 | d << 24 (the host is little-endian) make its three
// bytes in place, (a << 2 | b >> 4), (b << 4 | c >> 2), (c << 6 | d); each
// 64-bit half then closes up its two lanes into six bytes, and the halves
// are stored six bytes apart. Writes 14 bytes.
inline void decode_four_groups(const unsigned char *src, unsigned char *dst, byte16 &bad) {
  byte16 ch;
  std::memcpy(&ch, src, sizeof ch);
  const word4 v = reinterpret_cast<word4>(values16(ch, bad));
  const word4 lanes = ((v << 2) & 0xFC) | ((v >> 12) & 0x0F) | ((v << 4) & 0xF000) |
                      ((v >> 10) & 0x0F00) | ((v << 6) & 0xC00000) | ((v >> 8) & 0x3F0000);
  const dword2 wide = reinterpret_cast<dword2>(lanes);
  const dword2 halves = (wide & 0x0000000000FFFFFFu) | ((wide >> 8) & 0x0000FFFFFF000000u);
  const std::uint64_t low = halves[0], high = halves[1];
  std::memcpy(dst, &low, 8);
  std::memcpy(dst + 6, &high, 8);
}

// Benchmark before you change this: on the baseline path every data byte of
// a run goes through it.
bool decode_groups_vector(const unsigned char *src, unsigned char *dst, int groups) {
  if (groups < 4) return decode_groups_scalar(src, dst, groups);
  byte16 bad{};
  int g = 0;
  for (; g + 4 <= groups; g += 4) decode_four_groups(src + 4 * g, dst + 3 * g, bad);
  // The last groups once more with the ones before them: the same bytes
  // again where they overlap.
  if (g < groups) decode_four_groups(src + 4 * (groups - 4), dst + 3 * (groups - 4), bad);
  std::uint64_t half[2];
  std::memcpy(half, &bad, sizeof half);
  return (half[0] | half[1]) == 0;
}

// ---- The run loop -----------------------------------------------------------

// The plain lines of the run at in_pos, by Groups (a decode_groups of this
// file). Benchmark before you change this: it decodes nearly every line.
template <bool (*Groups)(const unsigned char *, unsigned char *, int)>
bool run_lines(line_reader &in, output_buffer &out, int run_chars) {
  const unsigned char *const start = in.in_buf + in.in_pos;
  const unsigned char *src = start;
  const unsigned char *const src_end = src + in.in_avail;
  unsigned char *dst = out.out_buf + out.out_len;
  unsigned char *const dst_end = out.out_buf + out.flush_mark - BASE64_SLACK;
  const int groups = run_chars / 4, bytes = 3 * groups;
  while (run_chars < src_end - src && dst_end - dst >= bytes) {
    if (src[run_chars] != '\r' && src[run_chars] != '\n') break;
    if (!Groups(src, dst, groups)) break;
    src += base64_line_len(src, src_end - src, run_chars);
    dst += bytes;
  }
  in.in_pos = static_cast<decltype(in.in_pos)>(src - in.in_buf);
  in.in_avail = static_cast<decltype(in.in_avail)>(src_end - src);
  out.out_len = static_cast<decltype(out.out_len)>(dst - out.out_buf);
  return src != start;
}

constexpr base64_kernels SCALAR = {run_lines<decode_groups_scalar>, decode_groups_scalar};
constexpr base64_kernels VECTOR = {run_lines<decode_groups_vector>, decode_groups_vector};

// The kernels of every path, filled in once: the baseline is the vector
// code on a little-endian host, and AVX2 takes the baseline's single lines.
struct path_kernels {
  base64_kernels of[3];
};

path_kernels make_path_kernels() {
  path_kernels all{};
  all.of[0] = SCALAR;
  all.of[1] = std::endian::native == std::endian::little ? VECTOR : SCALAR;
  all.of[2] = all.of[1];
  if (const base64_run_loop avx2 = base64_avx2_run_lines()) all.of[2].run_lines = avx2;
  return all;
}

}  // namespace

const base64_kernels &base64_kernels_for(vector_path path) {
  static const path_kernels all = make_path_kernels();
  return all.of[static_cast<int>(path)];
}
