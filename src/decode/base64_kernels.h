// The group code of the base64 decoder, one set per vector path: groups of
// four characters into three bytes, and the loop over the plain lines of a
// run straight from in_buf into out_buf. The AVX2 set lives in
// base64_avx2.cc, built for its instruction set, behind these plain
// declarations; the line loop (base64_decode.cc) calls them once per run of
// lines or per line, never per group.
#ifndef QUILTA_DECODE_BASE64_KERNELS_H_
#define QUILTA_DECODE_BASE64_KERNELS_H_

#include <cstddef>

#include "format/base64_line.h"
#include "io/buffers.h"
#include "io/vector_path.h"

// Bytes a group decoder may write past the 3 * groups it makes.
constexpr int BASE64_SLACK = 8;

struct base64_kernels {
  // Decodes the plain lines of the run at in.in_pos straight from in.in_buf
  // into out.out_buf: lines of run_chars characters of the alphabet (a
  // multiple of four, at most BASE64_MAX_CHARS), then CR LF, LF or a CR
  // alone, each whole in in_buf, while 3 * run_chars / 4 + BASE64_SLACK
  // bytes fit below the flush mark. Such a line is one that get_line would
  // hand out whole and the run takes at once, and for which no put_byte
  // would write out. Stops in front of the first other line; true when it
  // decoded any.
  bool (*run_lines)(line_reader &in, output_buffer &out, int run_chars);
  // Decodes groups groups of four characters at src (4 * groups readable
  // bytes) into 3 * groups bytes at dst, writing up to BASE64_SLACK bytes
  // more; true when every character is one of the alphabet.
  bool (*decode_groups)(const unsigned char *src, unsigned char *dst, int groups);
};

// The kernels that path runs: the path must be one of base64_vector_paths().
const base64_kernels &base64_kernels_for(vector_path path);

// The AVX2 run loop; null where the build has no AVX2 code. It decodes
// nothing of a run of lines under 32 characters (no encoder writes such
// lines but the last), which the line loop then reads one at a time.
using base64_run_loop = bool (*)(line_reader &, output_buffer &, int);
base64_run_loop base64_avx2_run_lines();

// The length of the line of run_chars characters at src, of the n bytes
// there (n > run_chars): its CR or LF, and the LF behind a CR where one
// follows among them, as get_line measures it.
inline int base64_line_len(const unsigned char *src, std::ptrdiff_t n, int run_chars) {
  if (src[run_chars] == '\r' && run_chars + 1 < n && src[run_chars + 1] == '\n') [[likely]]
    return run_chars + 2;
  return run_chars + 1;
}

#endif  // QUILTA_DECODE_BASE64_KERNELS_H_
