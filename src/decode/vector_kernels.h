// The entry points of the decoders' group code, one set per vector path and
// encoding. The vector kernels live in vector_sse2.cc and vector_avx2.cc,
// each built for its instruction set, behind these plain declarations; the
// line loop (group_decode.h) calls them once per line, never per group.
#ifndef QUILTA_DECODE_VECTOR_KERNELS_H_
#define QUILTA_DECODE_VECTOR_KERNELS_H_

#include "io/buffers.h"
#include "io/vector_path.h"

struct group_tables;

// The encodings whose groups the kernels decode.
enum class group_codec { uu, xx };

struct group_kernels {
  // Decodes the common lines at in.in_pos straight from in.in_buf into
  // out.out_buf
  // (see decode_common_lines); true when it decoded any. tracking_lines is
  // the loop of a uu stream before its first grave accent, which leaves a
  // line with one to the caller; common_lines the loop after it (for xx the
  // two are one).
  bool (*common_lines)(const group_tables &t, line_reader &in, output_buffer &out);
  bool (*tracking_lines)(const group_tables &t, line_reader &in, output_buffer &out);
  // Decode groups groups of four characters at src into 3 * groups bytes at
  // dst, writing up to GROUP_SLACK bytes more; true when every character is
  // one of the encoding. tracking_groups also says false for a grave accent
  // in a uu stream (as tracking_lines stops at one).
  bool (*decode_groups)(const group_tables &t, const unsigned char *src, unsigned char *dst,
                        int groups);
  bool (*tracking_groups)(const group_tables &t, const unsigned char *src, unsigned char *dst,
                          int groups);
};

// The kernels that path runs for codec: the path must be one of
// runnable_vector_paths().
const group_kernels &group_kernels_for(group_codec codec, vector_path path);

// The plain kernels, which every host has.
const group_kernels &scalar_group_kernels(group_codec codec);
// The SSE2 kernels; null where the build has no SSE2.
const group_kernels *sse2_group_kernels(group_codec codec);
// The AVX2 common-line loops; null where the build has no AVX2 code. Only
// common_lines and tracking_lines are set: a single line's groups are
// decoded by the baseline's.
const group_kernels *avx2_group_kernels(group_codec codec);

#endif  // QUILTA_DECODE_VECTOR_KERNELS_H_
