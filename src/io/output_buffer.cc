// The output buffer. After a failed write the held bytes stay where they
// are, so a later flush sends all of them again from their start.
#include "io/output_buffer.h"

#include <cstring>

#include "io/buffers.h"
#include "io/file_ops.h"

namespace {

// One write of every held byte; a short count is a failure too.
bool write_out(output_buffer &out) {
  int put = file_write(out.handle, out.out_buf, out.out_len);
  return put >= static_cast<int>(out.out_len);
}

}  // namespace

int put_line(output_buffer &out, const unsigned char *data, int length) {
  if (out.out_len + length >= OUT_FLUSH_MARK && out.out_len != 0) {
    if (!write_out(out)) [[unlikely]]
      return 0;
    out.out_len = 0;
  }
  std::memcpy(out.out_buf + out.out_len, data, static_cast<std::size_t>(length));
  out.out_len = static_cast<std::uint16_t>(out.out_len + length);
  return 1;
}

int put_byte(output_buffer &out, unsigned char byte, int flush) {
  if (out.out_len >= OUT_FLUSH_MARK || flush != 0) {
    // No write of zero bytes: a flush of an empty buffer succeeds at once.
    if (out.out_len != 0 && !write_out(out)) [[unlikely]]
      return 0;
    out.out_len = 0;
    if (flush != 0) return 1;
  }
  out.out_buf[out.out_len++] = byte;
  return 1;
}
