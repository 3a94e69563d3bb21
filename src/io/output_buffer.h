// The output buffer: gathers what a stage writes in out.out_buf and hands it
// to file_write in batches below its flush_mark (OUT_FLUSH_MARK in a run).
#ifndef QUILTA_IO_OUTPUT_BUFFER_H_
#define QUILTA_IO_OUTPUT_BUFFER_H_

#include <cstdint>

#include "io/buffers.h"

// Adds length bytes of data (at most 4098, the longest line a stage writes:
// out_buf holds them after any writing out), writing out the held bytes first
// when the sum would reach the flush mark. A line is never divided between
// two writes. Returns 1, or 0 when the writing out failed (nothing changed).
[[nodiscard]] int put_line(output_buffer &out, const unsigned char *data, int length);

// With flush 0 adds byte, writing out the held bytes first once they reach
// the flush mark; with flush nonzero writes out the held bytes and ignores
// byte. Returns 1, or 0 when the writing out failed (nothing changed).
[[nodiscard]] int put_byte(output_buffer &out, unsigned char byte, int flush);

#endif  // QUILTA_IO_OUTPUT_BUFFER_H_
