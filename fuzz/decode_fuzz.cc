// Fuzz target: uu_decode and xx_decode over a random line stream, with
// random fill boundaries, an optional failing read and an optional failing
// or full-disk write. Checked: no read or write outside the line buffer
// (ASan), a status of the four, DECODE_DONE only where an end line could be,
// and an output no longer than the lines can carry (each line at most 95
// bytes in uu, 63 in xx). The replay checks that the corpus reaches every
// status.
//
// Input: [flags: bit 0 xx, bits 1-2 write fault] [write nth] [read fail nth]
//        [k] [k cut bytes] stream...
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode/decoders.h"
#include "fuzz_support.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"

namespace {

constexpr const char *TARGET = "decode";
int status_seen[4];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  in_buf = io_alloc(IO_BUF_SIZE);
  out_buf = io_alloc(IO_BUF_SIZE);
  return 0;
}

extern "C" int quilta_replay_done() {
  int missing = 0;
  for (int s = 0; s < 4; ++s) {
    if (status_seen[s] == 0) {
      std::fprintf(stderr, "decode: no input of the corpus ends with status %d\n", s);
      ++missing;
    }
  }
  return missing == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  const std::uint8_t flags = src.take();
  const bool xx = flags & 1;
  const int write_fault = (flags >> 1) & 3;  // 0 none, 1 error, 2 full disk, 3 none
  const int write_nth = 1 + src.take() % 4;
  const int read_fail = src.take() % 16;
  const int k = src.take() % 48;
  fault_clear();
  if (read_fail > 0) fault_arm(FOP_READ, read_fail, DOS_READ_FAULT);
  for (int i = 0; i < k; ++i) fault_arm_short(FOP_READ, i + 1, 1 + src.take());
  if (write_fault == 1) fault_arm(FOP_WRITE, write_nth, DOS_WRITE_FAULT);
  if (write_fault == 2) fault_arm_short(FOP_WRITE, write_nth, 0);
  const std::uint8_t *stream = src.at;
  const std::size_t stream_size = src.left();

  std::int16_t in = memory_file(0, stream, stream_size);
  std::int16_t out = memory_file(1, nullptr, 0);
  std::int16_t status = -1;
  if (xx) xx_decode(in, out, &status);
  else uu_decode(in, out, &status);
  fault_clear();

  FUZZ_CHECK(TARGET, status >= DECODE_DONE && status <= DECODE_NO_END);
  ++status_seen[status];
  FUZZ_CHECK(TARGET, out_len == 0 || status == DECODE_OUTPUT_FAILED);
  // Every line the reader can hand out ends at a CR or at the stream's end.
  std::size_t lines = 1;
  for (std::size_t i = 0; i < stream_size; ++i) lines += stream[i] == '\r';
  const std::size_t bound = lines * (xx ? 63 : 95);
  std::vector<std::uint8_t> made(bound + 1);
  FUZZ_CHECK(TARGET, memory_file_read_all(out, made.data(), made.size()) <= bound);
  if (status == DECODE_DONE) {
    bool end_seen = false;
    for (std::size_t i = 0; i + 3 <= stream_size && !end_seen; ++i)
      end_seen = std::memcmp(stream + i, "end", 3) == 0;
    FUZZ_CHECK(TARGET, end_seen);
  }
  return 0;
}
