// Fuzz target: get_line over a random stream, random fill boundaries (reads
// cut short through the fault plan), an optional failing read, and a random
// caller buffer size. Checked on every call: nothing is stored past the
// caller's buffer (guard bytes behind it), and the lines are exactly those a
// plain model of the rules gives: a line ends at its CR, with the LF right
// behind it when that LF is in the same fill, or at an LF alone; line ends
// at the front of a fill made before a byte was collected are dropped; an
// over-long line keeps its first size - 2 bytes and its line end.
//
// Input: [size byte] [fail byte] [k] [k cut bytes] stream...
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "io/line_reader.h"

namespace {

constexpr const char *TARGET = "get_line";
constexpr int GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;

// The stream as get_line must hand it out, fill by fill.
class line_model {
 public:
  line_model(const std::uint8_t *data, std::size_t size, const std::vector<int> &cuts,
             int fail_at)
      : data_(data), size_(size), cuts_(cuts), fail_at_(fail_at) {}

  // The next result; the line's bytes in line.
  int next(int line_size, std::vector<std::uint8_t> &line) {
    line.clear();
    for (;;) {
      if (pos_ == fill_end_) {
        ++reads_;
        if (reads_ == fail_at_) return -1;
        std::size_t cap = reads_ <= static_cast<int>(cuts_.size())
                              ? static_cast<std::size_t>(cuts_[reads_ - 1])
                              : static_cast<std::size_t>(IO_BUF_SIZE);
        fill_end_ = pos_ + std::min(cap, size_ - pos_);
        if (pos_ == fill_end_) return static_cast<int>(line.size());
        if (line.empty()) {
          while (pos_ < fill_end_ && (data_[pos_] == '\r' || data_[pos_] == '\n')) ++pos_;
          continue;
        }
      }
      std::uint8_t byte = data_[pos_++];
      if (byte == '\r' || byte == '\n') {
        line.push_back(byte);
        if (byte == '\r' && pos_ < fill_end_ && data_[pos_] == '\n') line.push_back(data_[pos_++]);
        return static_cast<int>(line.size());
      }
      if (static_cast<int>(line.size()) < line_size - 2) line.push_back(byte);
    }
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  const std::vector<int> &cuts_;
  int fail_at_;
  std::size_t pos_ = 0;
  std::size_t fill_end_ = 0;
  int reads_ = 0;
};

// The target's reader, its buffer taken once.
line_reader reader;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  reader.in_buf = io_alloc(IO_BUF_SIZE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  // Caller buffers from 3 bytes up; the program's own are 255 and 128.
  const int line_size = 3 + src.take() % 254;
  const int fail_at = src.take() % 16;  // 0: no read fails
  const int k = src.take() % 48;
  std::vector<int> cuts;
  for (int i = 0; i < k; ++i) cuts.push_back(1 + src.take());
  const std::uint8_t *stream = src.at;
  const std::size_t stream_size = src.left();

  fault_clear();
  // The failing read is armed first so that it wins over a cut of the same call.
  if (fail_at > 0) fault_arm(FOP_READ, fail_at, DOS_READ_FAULT);
  for (int i = 0; i < k; ++i) fault_arm_short(FOP_READ, i + 1, cuts[static_cast<std::size_t>(i)]);
  std::int16_t handle = memory_file(0, stream, stream_size);
  reader.start(handle);

  // Guard bytes right behind the caller's line_size bytes; ASan watches
  // the block's end.
  std::vector<unsigned char> block(static_cast<std::size_t>(line_size + GUARD), GUARD_BYTE);
  line_model model(stream, stream_size, cuts, fail_at);
  std::vector<std::uint8_t> want;
  // Each call either ends the stream or takes at least one byte of it.
  for (std::size_t call = 0; call <= stream_size + 2; ++call) {
    std::int16_t got = get_line(reader, block.data(), line_size);
    int expected = model.next(line_size, want);
    FUZZ_CHECK(TARGET, got == expected);
    FUZZ_CHECK(TARGET, got <= line_size);
    FUZZ_CHECK(TARGET, reader.in_pos + reader.in_avail <= IO_BUF_SIZE);
    if (got > 0) FUZZ_CHECK(TARGET, std::memcmp(block.data(), want.data(), want.size()) == 0);
    for (int g = 0; g < GUARD; ++g)
      FUZZ_CHECK(TARGET, block[static_cast<std::size_t>(line_size + g)] == GUARD_BYTE);
    if (got < 0) break;
    if (got == 0) {
      // End of input stays the end: the next call reads again and gets 0.
      FUZZ_CHECK(TARGET, get_line(reader, block.data(), line_size) == model.next(line_size, want));
      break;
    }
  }
  fault_clear();
  return 0;
}
