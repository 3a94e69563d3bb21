// The output buffer's batches, pinned by the file layer's call log: when a
// write is made and of how many bytes, that a line is never divided, that no
// write of zero bytes is made, and that a failed or short write keeps every
// held byte for the next try.
#include "io/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "io/buffers.h"
#include "io/fault.h"
#include "support/io_fixture.h"

namespace {

constexpr int MARK = SMALL_FLUSH_MARK;

class OutputBuffer : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    out_ = track(file_create("out.bin"));
    ASSERT_GE(out_, 0);
    writer.start(out_);
    fault_log_start();
  }

  // The counts of the writes made so far.
  static std::vector<int> writes() {
    std::vector<int> counts;
    for (const fault_log_entry &e : fault_log())
      if (e.op == FOP_WRITE) counts.push_back(e.count);
    return counts;
  }

  // Adds n bytes with put_byte, each the low byte of its index from first,
  // and appends them to *sent.
  void put_bytes(int n, std::string *sent, int first = 0) {
    for (int k = first; k < first + n; ++k) {
      unsigned char byte = static_cast<unsigned char>(k * 7);
      ASSERT_EQ(put_byte(writer, byte, 0), 1);
      *sent += static_cast<char>(byte);
    }
  }

  int line(const std::string &data) {
    return put_line(writer, reinterpret_cast<const unsigned char *>(data.data()),
                    static_cast<int>(data.size()));
  }

  // What has reached the file so far, read through its handle: a created
  // file takes its name only when it is committed.
  std::string contents() const {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = pread(out_, buf, sizeof buf, static_cast<off_t>(got.size()))) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  std::string held_bytes() const {
    return std::string(reinterpret_cast<const char *>(writer.out_buf), writer.out_len);
  }

  // Equality of two long byte strings, reported by size and first difference.
  static ::testing::AssertionResult same_bytes(const std::string &got, const std::string &want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes, expected " << want.size()
                                         << "; first difference at byte " << at;
  }

  std::int16_t out_ = -1;
};

TEST_F(OutputBuffer, BytesGoOutInBatchesOfTheMark) {
  std::string sent;
  put_bytes(MARK, &sent);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(writer.out_len, MARK);
  put_bytes(1, &sent, MARK);
  EXPECT_EQ(writes(), std::vector<int>{MARK});
  EXPECT_EQ(writer.out_len, 1);
  put_bytes(2 * MARK + 4, &sent, MARK + 1);
  EXPECT_EQ(put_byte(writer, 0xEE, 1), 1);
  EXPECT_EQ(writes(), (std::vector<int>{MARK, MARK, MARK, 5}));
  EXPECT_EQ(writer.out_len, 0);
  EXPECT_TRUE(same_bytes(contents(), sent));
  for (const fault_log_entry &e : fault_log()) EXPECT_EQ(e.handle, out_);
}

TEST_F(OutputBuffer, ALineGoesOutWithTheNextBatchWhenItReachesTheMark) {
  struct sum_case {
    int held;
    int line_len;
    bool writes_first;
  };
  const sum_case cases[] = {
      {MARK - 201, 200, false},  // sum 24574: still held
      {MARK - 200, 200, true},   // sum 24575: held bytes first
      {MARK - 199, 200, true},
      {MARK - 1, 255, true},
      {1, 255, false},
      // A line into an empty buffer is never measured: no write of 0 bytes.
      {0, MARK, false},
  };
  for (const sum_case &c : cases) {
    SCOPED_TRACE(c.held + c.line_len);
    fault_clear();
    fault_log_start();
    writer.out_len = 0;
    ASSERT_GE(file_seek(out_, 0), 0);
    std::string sent;
    put_bytes(c.held, &sent);
    const std::string data(static_cast<std::size_t>(c.line_len), 'L');
    EXPECT_EQ(line(data), 1);
    if (c.writes_first) {
      EXPECT_EQ(writes(), std::vector<int>{c.held});
      EXPECT_EQ(writer.out_len, c.line_len);
    } else {
      EXPECT_TRUE(writes().empty());
      EXPECT_EQ(writer.out_len, c.held + c.line_len);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(writer.out_buf) + writer.out_len -
                              c.line_len,
                          static_cast<std::size_t>(c.line_len)),
              data);
  }
}

TEST_F(OutputBuffer, LinesAreNeverDividedBetweenWrites) {
  // Lines of 255 bytes: each batch holds whole lines only, at most 24574
  // bytes.
  std::string sent;
  for (int k = 0; k < 300; ++k) {
    std::string data(255, static_cast<char>('A' + k % 26));
    data[253] = '\r';
    data[254] = '\n';
    ASSERT_EQ(line(data), 1);
    sent += data;
  }
  EXPECT_EQ(put_byte(writer, 0, 1), 1);
  const std::vector<int> counts = writes();
  ASSERT_EQ(counts.size(), 4u);
  for (int count : counts) {
    EXPECT_EQ(count % 255, 0);
    EXPECT_LT(count, MARK);
  }
  EXPECT_EQ(counts[0], 96 * 255);
  EXPECT_TRUE(same_bytes(contents(), sent));
}

TEST_F(OutputBuffer, FlushWritesExactlyWhatIsHeld) {
  EXPECT_EQ(put_byte(writer, 'x', 1), 1);
  EXPECT_TRUE(writes().empty()) << "a flush of an empty buffer must not write";
  std::string sent = "begin 644 a\r\n";
  EXPECT_EQ(line(sent), 1);
  put_bytes(3, &sent);
  EXPECT_EQ(line("end\r\n"), 1);
  sent += "end\r\n";
  EXPECT_EQ(put_byte(writer, 'x', 1), 1);
  EXPECT_EQ(writes(), std::vector<int>{static_cast<int>(sent.size())});
  EXPECT_EQ(writer.out_len, 0);
  EXPECT_EQ(put_byte(writer, 'x', 1), 1);
  EXPECT_EQ(writes().size(), 1u);
  EXPECT_TRUE(same_bytes(contents(), sent));
}

TEST_F(OutputBuffer, AFailedWriteKeepsEveryHeldByte) {
  std::string held;
  put_bytes(MARK, &held);
  fault_arm(FOP_WRITE, 1, DOS_WRITE_FAULT, true);
  last_error = 0;
  EXPECT_EQ(put_byte(writer, 'n', 0), 0);
  EXPECT_EQ(line("line\r\n"), 0);
  EXPECT_EQ(put_byte(writer, 0, 1), 0);
  EXPECT_EQ(last_error, DOS_WRITE_FAULT);
  EXPECT_EQ(writer.out_len, MARK);
  EXPECT_TRUE(same_bytes(held_bytes(), held));
  // Each try sent the whole batch from its start.
  EXPECT_EQ(writes(), (std::vector<int>{MARK, MARK, MARK}));

  fault_clear();
  fault_log_start();
  EXPECT_EQ(put_byte(writer, 0, 1), 1);
  EXPECT_EQ(writes(), std::vector<int>{MARK});
  EXPECT_TRUE(same_bytes(contents(), held));
}

TEST_F(OutputBuffer, AShortWriteFailsWithoutAnErrorNumber) {
  std::string held;
  put_bytes(MARK, &held);
  fault_arm_short(FOP_WRITE, 1, 100);
  last_error = 0;
  EXPECT_EQ(put_byte(writer, 'n', 0), 0);
  EXPECT_EQ(last_error, 0);
  EXPECT_EQ(writer.out_len, MARK);
  EXPECT_TRUE(same_bytes(held_bytes(), held));

  // The next try sends all held bytes again, behind the 100 that got out.
  EXPECT_EQ(put_byte(writer, 'n', 0), 1);
  EXPECT_EQ(put_byte(writer, 0, 1), 1);
  EXPECT_EQ(writes(), (std::vector<int>{MARK, MARK, 1}));
  EXPECT_TRUE(same_bytes(contents(), held.substr(0, 100) + held + "n"));
}

// A file the run will flush has each finished range of eight batches handed
// to the host to write back early, in order and once; a file it will not
// flush never has. A refused hint changes nothing of what is written.
TEST_F(OutputBuffer, FinishedRangesOfAFileToBeFlushedAreWrittenBackEarly) {
  const auto write_backs = [] {
    std::vector<int> lengths;
    for (const fault_log_entry &e : fault_log())
      if (e.op == FOP_WRITE_BACK) lengths.push_back(e.count);
    return lengths;
  };
  const int range = 8 * (MARK + 1);
  struct wb_case {
    const char *name;
    bool will_flush;
    bool refused;
    std::vector<int> expected;
  } cases[] = {
      {"a file to be flushed", true, false, {range, range}},
      {"a refused hint", true, true, {range, range}},
      {"a file left to the host", false, false, {}},
  };
  for (const wb_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::int16_t out = track(file_create(c.name));
    ASSERT_GE(out, 0);
    writer.start(out, c.will_flush);
    fault_clear();
    if (c.refused) fault_arm(FOP_WRITE_BACK, 1, DOS_WRITE_FAULT, true);
    fault_log_start();
    std::string sent;
    // Two ranges and a half: the half is left to the flush at the end.
    put_bytes(2 * range + range / 2, &sent);
    EXPECT_EQ(put_byte(writer, 0, 1), 1);
    EXPECT_EQ(write_backs(), c.expected);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = pread(out, buf, sizeof buf, static_cast<off_t>(got.size()))) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    EXPECT_TRUE(same_bytes(got, sent));
  }
}

}  // namespace
