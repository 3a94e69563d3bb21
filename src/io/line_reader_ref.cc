// The line reader a byte at a time: the plain form the tests hold get_line
// to. Only the tests, fuzz targets and benchmarks link it.
#include "io/line_reader.h"

#include "io/buffers.h"
#include "io/char_class.h"
#include "io/file_ops.h"

std::int16_t get_line_ref(line_reader &in, unsigned char *line, int line_size) {
  const int keep_max = line_size - 2;
  int stored = 0;
  for (;;) {
    if (in.in_avail == 0) {
      int got = file_read(in.handle, in.in_buf, IO_BUF_SIZE);
      in.in_pos = 0;
      if (got < 0) {
        in.in_avail = 0;
        return -1;
      }
      in.in_avail = static_cast<std::uint16_t>(got);
      if (got == 0) return static_cast<std::int16_t>(stored);
      if (stored == 0) {
        while (in.in_avail > 0 && (char_class[in.in_buf[in.in_pos]] & CC_EOL)) {
          ++in.in_pos;
          --in.in_avail;
        }
        if (in.in_avail == 0) continue;
      }
    }
    unsigned char byte = in.in_buf[in.in_pos++];
    --in.in_avail;
    if (byte == '\r' || byte == '\n') {
      line[stored++] = byte;
      if (byte == '\r' && in.in_avail > 0 && in.in_buf[in.in_pos] == '\n') {
        line[stored++] = '\n';
        ++in.in_pos;
        --in.in_avail;
      }
      return static_cast<std::int16_t>(stored);
    }
    if (stored < keep_max) line[stored++] = byte;
  }
}
