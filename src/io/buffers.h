// The state of the line reader and of the output buffer, each an object its
// owner passes down (a run owns one of each), and the one heap door their
// buffers come through.
#ifndef QUILTA_IO_BUFFERS_H_
#define QUILTA_IO_BUFFERS_H_

#include <cstddef>
#include <cstdint>

// Size of in_buf and out_buf, and of every fill of in_buf.
constexpr int IO_BUF_SIZE = 24 * 1024;
// out_buf is written out once it holds this many bytes: one less than its size.
constexpr int OUT_FLUSH_MARK = IO_BUF_SIZE - 1;

// The line reader's state: the file it reads and the fill it hands lines out
// of. The owner gives it its buffer and calls start for every file it reads,
// so that two readers never share a counter and a new one starts clean.
// No CR is remembered across fills: a fill that starts a line drops the line
// ends in front of it, the LF of a CR LF pair cut by the fill among them.
struct line_reader {
  std::int16_t handle = -1;          // the file read; -1 before start
  unsigned char *in_buf = nullptr;   // IO_BUF_SIZE bytes, the owner's
  std::uint16_t in_pos = 0;          // index in in_buf of the next byte handed out
  std::uint16_t in_avail = 0;        // bytes in in_buf not yet handed out, from in_pos on

  // Reads file from its current position on, with nothing buffered.
  void start(std::int16_t file) {
    handle = file;
    in_pos = in_avail = 0;
  }
};

// The output buffer's state: the file written and the bytes held for it.
struct output_buffer {
  std::int16_t handle = -1;          // the file written; -1 before start
  unsigned char *out_buf = nullptr;  // IO_BUF_SIZE bytes, the owner's
  std::uint16_t out_len = 0;         // bytes held at the front of out_buf, not yet written

  // Writes to file from now on, with nothing held.
  void start(std::int16_t file) {
    handle = file;
    out_len = 0;
  }
};

// Takes a block of size bytes from the heap; null when there is none (or
// when a test's fault plan says so). Release it with io_free.
[[nodiscard]] unsigned char *io_alloc(std::size_t size);
void io_free(unsigned char *block);

#endif  // QUILTA_IO_BUFFERS_H_
