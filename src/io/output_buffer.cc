// The output buffer. After a failed write the held bytes stay where they
// are, so a later flush sends all of them again from their start.
#include "io/output_buffer.h"

#include <cstring>

#include "io/buffers.h"
#include "io/file_ops.h"

namespace {

// The ranges whose write-back starts early, in batches: 8 MiB in a run.
// Far smaller ranges, or a call after every write, cost more in the kernel
// than the final flush saves.
constexpr std::int64_t WRITE_BACK_BATCHES = 8;

// One write of every held byte; a short count is a failure too. Each range
// of a file to be flushed that is now whole is handed to the host to start
// writing back, so that the flush at the end waits for less; a hint the
// host refuses loses nothing.
bool write_out(output_buffer &out) {
  const int put = file_write(out.handle, out.out_buf, out.out_len);
  if (put < out.out_len) return false;
  out.written += put;
  const std::int64_t range = WRITE_BACK_BATCHES * (out.flush_mark + 1);
  while (out.write_back && out.written - out.written_back >= range) {
    file_start_write_back(out.handle, out.written_back, range);
    out.written_back += range;
  }
  return true;
}

}  // namespace

int put_line(output_buffer &out, const unsigned char *data, int length) {
  if (out.out_len + length >= out.flush_mark && out.out_len != 0) {
    if (!write_out(out)) [[unlikely]]
      return 0;
    out.out_len = 0;
  }
  std::memcpy(out.out_buf + out.out_len, data, static_cast<std::size_t>(length));
  out.out_len += length;
  return 1;
}

int put_byte(output_buffer &out, unsigned char byte, int flush) {
  if (out.out_len >= out.flush_mark || flush != 0) {
    // No write of zero bytes: a flush of an empty buffer succeeds at once.
    if (out.out_len != 0 && !write_out(out)) [[unlikely]]
      return 0;
    out.out_len = 0;
    if (flush != 0) return 1;
  }
  out.out_buf[out.out_len++] = byte;
  return 1;
}
