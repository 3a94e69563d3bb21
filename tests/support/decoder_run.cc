// The decoder fixture.
#include "support/decoder_run.h"

#include <cstdlib>
#include <cstring>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "io/errors.h"

void DecoderTest::SetUp() {
  fault_clear();
  last_error = 0;
  reader.in_buf = io_alloc(IO_BUF_SIZE);
  writer.out_buf = io_alloc(OUT_BUF_SIZE);
  ASSERT_NE(reader.in_buf, nullptr);
  ASSERT_NE(writer.out_buf, nullptr);
}

void DecoderTest::TearDown() {
  fault_clear();
  io_free(reader.in_buf);
  io_free(writer.out_buf);
  reader = line_reader{};
  writer = output_buffer{};
}

decoded DecoderTest::run(decoder_fn decoder, const std::string &input) {
  dir.write("in", input);
  std::int16_t in = file_open(dir.file("in").c_str());
  std::int16_t out = file_create(dir.file("out").c_str());
  EXPECT_GE(in, 0);
  EXPECT_GE(out, 0);
  // What an earlier stage leaves behind: buffered lines of another file,
  // bytes held for another output, a spoilt xx table. The decoder must start
  // a fresh stream and an empty output buffer and build its own table.
  std::memset(reader.in_buf, 'M', IO_BUF_SIZE);
  reader.in_pos = 10;
  reader.in_avail = 1000;
  std::memset(writer.out_buf, 'x', OUT_BUF_SIZE);
  writer.out_len = 100;
  std::memset(xx_table, 9, sizeof xx_table);

  decoded result{-1, "", 0};
  // The handles are given; the buffered state is left as it stands.
  reader.handle = in;
  writer.handle = out;
  writer.flush_mark = mark;
  decoder(reader, writer, &result.status);
  result.in_pos = reader.in_pos;
  file_close(in);
  // Committed, not closed: a closed new file would be removed, and the bytes
  // a failed decode wrote are part of what is checked.
  EXPECT_EQ(file_commit(out, false), 0);
  result.out = dir.read("out");
  return result;
}

std::string hex(const char *pairs) {
  std::string bytes;
  char *end = nullptr;
  for (const char *p = pairs; *p != 0; p = end) {
    long value = std::strtol(p, &end, 16);
    if (end == p) break;
    bytes += static_cast<char>(value);
  }
  return bytes;
}
