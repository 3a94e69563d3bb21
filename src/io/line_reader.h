// The line reader: hands out the lines of an open file one at a time,
// reading the file in fills of IO_BUF_SIZE bytes through in_buf.
#ifndef QUILTA_IO_LINE_READER_H_
#define QUILTA_IO_LINE_READER_H_

#include <cstdint>

// Stores the next line of handle in line, with its CR and the LF behind it,
// no NUL after it. Never stores more than line_size bytes (line_size >= 3):
// a longer line keeps its first line_size - 2 bytes and its own CR and LF.
// Returns the number of bytes stored; 0 at end of input; -1 after a failed
// read, with last_error set. The caller sets in_pos and in_avail to 0 before
// the first call on a newly opened or moved file.
[[nodiscard]] std::int16_t get_line(std::int16_t handle, unsigned char *line, int line_size);

#endif  // QUILTA_IO_LINE_READER_H_
