// The state of the line reader and of the output buffer, each an object its
// owner passes down (a run owns one of each), and the one heap door their
// buffers come through.
#ifndef QUILTA_IO_BUFFERS_H_
#define QUILTA_IO_BUFFERS_H_

#include <cstddef>
#include <cstdint>

// Size of in_buf, and of every fill of it. Where a fill ends decides which
// line ends a fresh fill drops, and that shows in temp.uue: it stays.
constexpr int IO_BUF_SIZE = 24 * 1024;
// Size of out_buf. Each write to a file costs the kernel work of its own
// (on ext4 more than the copy of the bytes), so the output goes out in
// large batches; 1 MiB measured as well as anything larger.
constexpr int OUT_BUF_SIZE = 1024 * 1024;
// out_buf is written out once it holds this many bytes: one less than its size.
constexpr int OUT_FLUSH_MARK = OUT_BUF_SIZE - 1;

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
  unsigned char *out_buf = nullptr;  // OUT_BUF_SIZE bytes, the owner's
  std::int32_t out_len = 0;          // bytes held at the front of out_buf, not yet written
  // Held bytes are written out once they reach this many. The program's is
  // OUT_FLUSH_MARK; a test may set a smaller one to cross it with less data.
  std::int32_t flush_mark = OUT_FLUSH_MARK;
  // Whether the file will be flushed to stable storage at the end, so that
  // the host may start writing back each finished range of it early.
  bool write_back = false;
  std::int64_t written = 0;          // bytes written out to the file so far
  std::int64_t written_back = 0;     // of them, those whose write-back has started

  // Writes to file from now on, with nothing held; with write_back set, a
  // file the run will flush.
  void start(std::int16_t file, bool will_flush = false) {
    handle = file;
    out_len = 0;
    write_back = will_flush;
    written = written_back = 0;
  }
};

// The flush mark of a run's output buffer: OUT_FLUSH_MARK, or one less than
// the smaller batch a test harness asks for (4 KiB at least, so that a
// decoder's longest line and its slack still lie below the mark).
[[nodiscard]] std::int32_t out_flush_mark();

// Takes a block of size bytes from the heap; null when there is none (or
// when a test's fault plan says so). Release it with io_free.
[[nodiscard]] unsigned char *io_alloc(std::size_t size);
void io_free(unsigned char *block);

#endif  // QUILTA_IO_BUFFERS_H_
