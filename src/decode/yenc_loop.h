// The data loop that every vector path of the yEnc decoder runs, written
// once: a path gives only its run, the scan that decodes bytes up to the
// first '=', CR or LF (yenc_kernels.h says what the loop does).
#ifndef QUILTA_DECODE_YENC_LOOP_H_
#define QUILTA_DECODE_YENC_LOOP_H_

#include <cstddef>

#include "decode/yenc_kernels.h"

// What a byte that no '=' comes before stands for.
constexpr unsigned char YENC_OFFSET = 42;
// What the byte after an '=' stands for: less this as well.
constexpr unsigned char YENC_ESCAPE_OFFSET = 64 + 42;

inline bool yenc_is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// The scalar run: decodes the n bytes at src into dst up to the first '=',
// CR or LF; returns how many it decoded.
inline std::ptrdiff_t yenc_run_scalar(const unsigned char *src, std::ptrdiff_t n,
                                      unsigned char *dst) {
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    const unsigned char c = src[k];
    if (c == '=' || yenc_is_line_end(c)) return k;
    dst[k] = static_cast<unsigned char>(c - YENC_OFFSET);
  }
  return n;
}

// The loop over s with Run::run, a run as yenc_run_scalar is (it may write
// into dst past what it decoded, up to n bytes).
// Benchmark before you change this: every data byte goes through it.
template <typename Run>
inline void yenc_data_loop(yenc_span &s) {
  const unsigned char *src = s.src;
  const unsigned char *const src_end = s.src_end;
  unsigned char *dst = s.dst;
  unsigned char *const dst_end = s.dst_end;
  for (;;) {
    const std::ptrdiff_t n = src_end - src < dst_end - dst ? src_end - src : dst_end - dst;
    const std::ptrdiff_t k = Run::run(src, n, dst);
    src += k;
    dst += k;
    if (k == n) break;
    if (*src == '=') {
      // The escaped byte in the next fill is the caller's.
      if (src_end - src < 2) [[unlikely]]
        break;
      const unsigned char next = src[1];
      // An '=' in front of a line end escapes nothing: line ends are never data.
      if (yenc_is_line_end(next)) [[unlikely]] {
        ++src;
        continue;
      }
      *dst++ = static_cast<unsigned char>(next - YENC_ESCAPE_OFFSET);
      src += 2;
      continue;
    }
    ++src;
    while (src != src_end && yenc_is_line_end(*src)) ++src;
    if (src == src_end || *src == '=' || *src == '.') {
      s.line_start = true;
      break;
    }
  }
  s.src = src;
  s.dst = dst;
}

#endif  // QUILTA_DECODE_YENC_LOOP_H_
