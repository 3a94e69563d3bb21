// The two I/O buffers shared by every stage, and their counters. The entry
// takes the buffers at start and releases them at the end; the line reader
// owns in_pos/in_avail, the output buffer owns out_len.
#ifndef QUILTA_IO_BUFFERS_H_
#define QUILTA_IO_BUFFERS_H_

#include <cstddef>
#include <cstdint>

// Size of in_buf and out_buf, and of every fill of in_buf.
constexpr int IO_BUF_SIZE = 24 * 1024;
// out_buf is written out once it holds this many bytes: one less than its size.
constexpr int OUT_FLUSH_MARK = IO_BUF_SIZE - 1;

// Input buffer of IO_BUF_SIZE bytes; null until the entry takes it.
extern unsigned char *in_buf;
// Output buffer of IO_BUF_SIZE bytes; null until the entry takes it.
extern unsigned char *out_buf;
// Index in in_buf of the next byte the line reader hands out.
extern std::uint16_t in_pos;
// Number of bytes in in_buf not yet handed out, from in_pos on.
extern std::uint16_t in_avail;
// Number of bytes held at the front of out_buf, not yet written.
extern std::uint16_t out_len;

// Takes a block of size bytes from the heap; null when there is none (or
// when a test's fault plan says so). Release it with io_free.
[[nodiscard]] unsigned char *io_alloc(std::size_t size);
void io_free(unsigned char *block);

#endif  // QUILTA_IO_BUFFERS_H_
