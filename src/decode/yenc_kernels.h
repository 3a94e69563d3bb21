// The yEnc decoder's data loop, one per vector path, behind a plain
// declaration: the scalar one lives in yenc_decode.cc, the vector ones in
// yenc_sse2.cc and yenc_avx2.cc, each built for its instruction set. The
// decoder (yenc_decode.cc) calls its loop once for every stretch of data
// that lies in in_buf, never per byte.
#ifndef QUILTA_DECODE_YENC_KERNELS_H_
#define QUILTA_DECODE_YENC_KERNELS_H_

#include "io/vector_path.h"

// The bytes a data loop works on: the data buffered in in_buf from src on,
// and the room in out_buf from dst on (below the flush mark).
struct yenc_span {
  const unsigned char *src;      // the next data byte
  const unsigned char *src_end;  // the end of the buffered bytes
  unsigned char *dst;            // where the next decoded byte goes
  unsigned char *dst_end;        // the flush mark
  bool line_start;               // src stands at the start of a line
};

// Decodes the data at s.src, which stands inside a line (not at its
// start): every byte that is no '=', CR or LF as itself less 42, '=' and the
// byte after it as that byte less 106, and CR and LF as line ends, which
// give nothing. An '=' right in front of a line end gives nothing either.
// Stops when src reaches src_end or dst reaches dst_end, at an '=' that is
// the last byte buffered (src at the '='), or at the start of a line whose
// first byte is '=' or '.' or that starts at src_end (line_start set, src
// at that byte): a keyword line or a doubled dot is the caller's to judge.
using yenc_data_fn = void (*)(yenc_span &s);

// The scalar loop, which every host runs.
void yenc_data_scalar(yenc_span &s);
// The SSE2 loop, 16 bytes a compare; null where the build has no SSE2.
yenc_data_fn yenc_data_sse2();
// The AVX2 loop, 32 bytes a compare; null where the build has no AVX2 code.
// Runs only where the processor has AVX2.
yenc_data_fn yenc_data_avx2();

// The loop that path runs: path must be one of runnable_vector_paths().
yenc_data_fn yenc_data_for(vector_path path);

#endif  // QUILTA_DECODE_YENC_KERNELS_H_
