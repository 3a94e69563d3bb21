// Fuzz target: uu_decode and xx_decode over a random line stream, with
// random fill boundaries, an optional failing read and an optional failing
// or full-disk write. Checked: no read or write outside the line buffer
// (ASan), a status of the five, DECODE_DONE only where an end line could be,
// and an output no longer than the stream's data lines can carry: only a
// line that data_line finds fitting its count (or, in uu, short of it) gives
// bytes, and at most its count. The replay checks that the corpus reaches
// every status.
//
// Input: [flags: bit 0 xx, bits 1-2 write fault] [write nth] [read fail nth]
//        [k] [k cut bytes] stream...
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode/decoders.h"
#include "fuzz_support.h"
#include "format/data_line.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"

namespace {

constexpr const char *TARGET = "decode";
int status_seen[5];
// The target's streams, their buffers taken once.
line_reader reader;
output_buffer writer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  reader.in_buf = io_alloc(IO_BUF_SIZE);
  writer.out_buf = io_alloc(OUT_BUF_SIZE);
  // The streams are far shorter than a batch of the program's: batches of
  // 24 KiB let their writes fall inside and between lines.
  writer.flush_mark = 24 * 1024 - 1;
  return 0;
}

extern "C" int quilta_replay_done() {
  int missing = 0;
  for (int s = 0; s < 5; ++s) {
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
  reader.start(in);
  writer.start(out);
  if (xx) xx_decode(reader, writer, &status);
  else uu_decode(reader, writer, &status);
  fault_clear();

  FUZZ_CHECK(TARGET, status >= DECODE_DONE && status <= DECODE_DAMAGED);
  ++status_seen[status];
  FUZZ_CHECK(TARGET, writer.out_len == 0 || status == DECODE_OUTPUT_FAILED);
  // A line that gives bytes holds no CR or LF before its end, so it is one
  // of the pieces between the stream's CRs and LFs, whichever of them the
  // reader ends lines at, or the front the reader keeps of a longer one.
  const auto gives = [xx](const std::uint8_t *text, std::size_t len) {
    const data_line_shape shape = data_line(text, static_cast<int>(len), xx);
    return shape.fit == DATA_FITS || (!xx && shape.fit == DATA_SHORT) ? shape.count : 0;
  };
  constexpr std::size_t KEPT = DECODE_LINE_SIZE - 2;
  std::size_t bound = 0;
  for (std::size_t at = 0; at < stream_size;) {
    std::size_t end = at;
    while (end < stream_size && stream[end] != '\r' && stream[end] != '\n') ++end;
    const int whole = gives(stream + at, end - at);
    const int front = end - at > KEPT ? gives(stream + at, KEPT) : 0;
    bound += static_cast<std::size_t>(whole > front ? whole : front);
    at = end + 1;
  }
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
