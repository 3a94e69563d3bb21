// The line reader: hands out the lines of an open file one at a time,
// reading the file in fills of IO_BUF_SIZE bytes through in_buf.
#ifndef QUILTA_IO_LINE_READER_H_
#define QUILTA_IO_LINE_READER_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "io/buffers.h"

#include "io/line_scan.h"
#include "io/vector_path.h"

// Stores the next line of in's file in line, with its line end, no NUL after
// it. A line ends at a CR, taking the LF right behind it along, or at an LF
// that no CR comes before. Never stores more than line_size bytes
// (line_size >= 3): a longer line keeps its first line_size - 2 bytes and
// its own line end. Returns the number of bytes stored; 0 at end of input;
// -1 after a failed read, with last_error set. The caller calls in.start on
// a newly opened or moved file before the first call.
[[nodiscard]] std::int16_t get_line(line_reader &in, unsigned char *line, int line_size);

// Reads the rest of in's file through in_buf and drops it, so that a watch of
// its reads (file_watch_nul) sees every byte up to its end. False after a
// failed read, with last_error set.
[[nodiscard]] bool skip_to_end(line_reader &in);

// The same reader taking one byte at a time, kept as the plain statement of
// what get_line does: the tests hold get_line to it. It lives in the testing
// library (line_reader_ref.cc), which the program does not link.
[[nodiscard]] std::int16_t get_line_ref(line_reader &in, unsigned char *line, int line_size);

// The line-end scan of a single line, as buffered_line_len runs it: the
// baseline's (16 bytes a compare on x86-64, a line being short), taken on
// first use, until use_line_reader_path picks another.
extern line_end_scan line_scan;

// Makes the line reader run the line-end scans of path, one of
// runnable_vector_paths(): line_scan, and get_line's scan of a whole fill.
// Until it is called they are chosen_vector_path()'s, from the first line
// read on; tests pick each path in turn.
void use_line_reader_path(vector_path path);

// The length get_line (with line_size) would give the line at src, one of
// the avail bytes buffered from there on, when that line lies whole among
// them and keeps all its bytes; 0 when it does not.
// Benchmark before you change this: the merger and the decoders measure
// every line they take from in_buf with it.
inline int buffered_line_len(const unsigned char *src, int avail, int line_size) {
  // Every byte in front of the line end is kept only up to line_size - 2 of them.
  const unsigned char *end = line_scan(src, avail < line_size - 1 ? avail : line_size - 1);
  if (end == nullptr) return 0;
  const int len = static_cast<int>(end - src) + 1;
  return *end == '\r' && len < avail && src[len] == '\n' ? len + 1 : len;
}

// The next line when it lies whole in in.in_buf, handed out where it stands
// instead of copied: points *text at it and returns its length, leaving
// in_pos and in_avail exactly as get_line (with this line_size) would. Returns
// 0 and changes nothing when get_line would have to read the file or drop
// bytes of an over-long line; the caller then calls get_line.
inline std::int16_t get_line_in_place(line_reader &in, const unsigned char **text,
                                      int line_size) {
  if (in.in_avail == 0) return 0;
  const unsigned char *src = in.in_buf + in.in_pos;
  const int len = buffered_line_len(src, in.in_avail, line_size);
  if (len == 0) return 0;
  in.in_pos = static_cast<std::uint16_t>(in.in_pos + len);
  in.in_avail = static_cast<std::uint16_t>(in.in_avail - len);
  *text = src;
  return static_cast<std::int16_t>(len);
}

#endif  // QUILTA_IO_LINE_READER_H_
