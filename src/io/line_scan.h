// The line reader's line-end scans, one per vector path, behind plain
// declarations: the vector ones live in line_scan_vector.cc.
#ifndef QUILTA_IO_LINE_SCAN_H_
#define QUILTA_IO_LINE_SCAN_H_

// The first CR or LF among the n bytes at src, or null.
using line_end_scan = const unsigned char *(*)(const unsigned char *src, int n);

// A byte at a time: the scalar path.
const unsigned char *find_line_end_scalar(const unsigned char *src, int n);
// 16 bytes a compare (SSE2), the last few bytes in one compare that overlaps
// bytes already passed; null where the build has no SSE2.
line_end_scan sse2_line_end_scan();
// 32 bytes a compare (AVX2), for whole fills, where the wider compare pays;
// null where the build has no AVX2 code. Runs only where the processor has
// AVX2.
line_end_scan avx2_line_end_scan();

#endif  // QUILTA_IO_LINE_SCAN_H_
