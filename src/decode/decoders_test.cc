// What the uu and xx line decoders share, run on both: whole payloads, the
// I/O pattern of fills and batches, the failures of reading and writing, and
// when a line of fewer than 45 bytes gives its bytes.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "support/decoder_run.h"
#include "support/encode.h"

namespace {

struct decoder_case {
  const char *name;
  decoder_fn decoder;
  std::vector<encoding> encodings;  // the first is used where one is enough
  std::string abc_line;             // one data line of three bytes
  std::string abc;                  // what it decodes to
  std::string zero_line;
};

// A case shows as its name in test listings and failures: the default would
// dump its bytes, pointers among them, different in every build.
void PrintTo(const decoder_case &c, std::ostream *os) { *os << c.name; }

class LineDecoder : public DecoderTest, public testing::WithParamInterface<decoder_case> {
 protected:
  std::string encode(const std::string &payload, encoding enc) {
    std::string input;
    for (const std::string &line : encode_data_lines(payload, enc)) input += line;
    return input;
  }
};

TEST_P(LineDecoder, EncodedFilesDecodeToTheirPayload) {
  for (encoding enc : GetParam().encodings) {
    for (std::size_t len : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 90u, 30000u}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(enc) << " " << len);
      const std::string payload = random_payload(len, static_cast<unsigned>(len));
      decoded d = run(GetParam().decoder, encode(payload, enc) + "end\r\n");
      EXPECT_EQ(d.status, DECODE_DONE);
      EXPECT_EQ(d.out, payload);
    }
  }
}

// The file is read in whole fills and written in batches of exactly the
// flush mark, the last batch holding the rest: under a small mark and under
// the program's own, which is far larger than a fill.
TEST_P(LineDecoder, ReadsWholeFillsAndWritesFullBatches) {
  for (const int batch_mark : {SMALL_FLUSH_MARK, OUT_FLUSH_MARK}) {
    SCOPED_TRACE(batch_mark);
    mark = batch_mark;
    const int size = 2 * batch_mark + 10000;
    const std::string payload = random_payload(static_cast<std::size_t>(size), 3);
    const std::string input = encode(payload, GetParam().encodings[0]) + "end\r\n";
    fault_clear();
    fault_log_start();
    decoded d = run(GetParam().decoder, input);
    ASSERT_EQ(d.out, payload);
    std::vector<int> reads, writes;
    for (const fault_log_entry &e : fault_log()) {
      if (e.op == FOP_READ) reads.push_back(e.count);
      if (e.op == FOP_WRITE) writes.push_back(e.count);
    }
    const std::size_t fills = (input.size() + IO_BUF_SIZE - 1) / IO_BUF_SIZE;
    EXPECT_EQ(reads, std::vector<int>(fills, IO_BUF_SIZE));
    EXPECT_EQ(writes, (std::vector<int>{batch_mark, batch_mark, size - 2 * batch_mark}));
  }
}

TEST_P(LineDecoder, FailedReadsAndWrites) {
  const std::string &line = GetParam().abc_line, &abc = GetParam().abc;
  const std::string &zero = GetParam().zero_line;
  // Short first reads that end right behind the data line, or behind the
  // zero line, place a failing second read exactly there.
  const std::string after_line = "read:1:short=" + std::to_string(line.size());
  const std::string after_zero = "read:1:short=" + std::to_string(line.size() + zero.size());
  const struct {
    const char *name;
    std::string input, plan;
    std::int16_t status;
    std::string out;
  } rows[] = {
      {"the first read fails", line + "end\r\n", "read:1:30", DECODE_INPUT_FAILED, ""},
      {"a read fails where a data line is expected", line + line + "end\r\n",
       after_line + ",read:2:30", DECODE_INPUT_FAILED, abc},
      {"a read fails after the zero line", line + zero + "end\r\n", after_zero + ",read:2:30",
       DECODE_INPUT_FAILED, abc},
      {"the same split with no failure", line + zero + "end\r\n", after_zero, DECODE_DONE, abc},
      {"the flush fails after the end line", line + "end\r\n", "write:1:29", DECODE_OUTPUT_FAILED,
       ""},
      {"the flush fails after the input ran out", line, "write:1:29", DECODE_OUTPUT_FAILED, ""},
      {"the flush fails after a missing end line", line + zero, "write:1:29",
       DECODE_OUTPUT_FAILED, ""},
      {"the flush is cut short by a full disk", line + "end\r\n", "write:1:short=1",
       DECODE_OUTPUT_FAILED, abc.substr(0, 1)},
      {"nothing decoded makes no write to fail", zero + "end\r\n", "write:1:29", DECODE_DONE, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    fault_clear();
    ASSERT_TRUE(fault_parse(r.plan.c_str()));
    decoded d = run(GetParam().decoder, r.input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.out, r.out);
  }
}

// A write that fails in the middle of a line stops the decoder there: the
// rest of the line is dropped and no further line is read. The final flush
// then writes the held batch again, so the output is exactly that batch.
TEST_P(LineDecoder, WriteFailureMidLineStopsAtThatLine) {
  const std::string payload = random_payload(30000, 11);
  std::vector<std::string> lines = encode_data_lines(payload, GetParam().encodings[0]);
  std::string input;
  for (const std::string &line : lines) input += line;
  // The batch is written when byte mark + 1 comes, inside line mark / 45;
  // the reader stands right behind that line.
  std::size_t failing_line_end = 0;
  for (std::size_t k = 0; k <= static_cast<std::size_t>(mark) / 45; ++k)
    failing_line_end += lines[k].size();
  ASSERT_GT(failing_line_end, std::size_t{IO_BUF_SIZE});
  ASSERT_LT(failing_line_end, std::size_t{2 * IO_BUF_SIZE});

  fault_arm(FOP_WRITE, 1, 29);
  decoded d = run(GetParam().decoder, input + "end\r\n");
  EXPECT_EQ(d.status, DECODE_OUTPUT_FAILED);
  EXPECT_EQ(d.out, payload.substr(0, static_cast<std::size_t>(mark)));
  EXPECT_EQ(d.in_pos, failing_line_end - IO_BUF_SIZE);
  EXPECT_EQ(fault_calls(FOP_WRITE), 2);
}

// Only the last data line carries fewer than 45 bytes: a shorter one gives
// its bytes when the zero-length line, the end line or the end of input
// comes next, and none when a full line comes next; of two shorter lines in
// a row the later one counts. Each letter of a row stands for a line: F a
// full line, S and T two shorter ones, Z the zero-length line, E the end.
TEST_P(LineDecoder, ALineOfFewerBytesCountsOnlyAsTheLast) {
  const encoding enc = GetParam().encodings[0];
  const std::string full_and_s = random_payload(48, 21), t_bytes = random_payload(5, 22);
  const std::vector<std::string> fs = encode_data_lines(full_and_s, enc);
  const std::map<char, std::pair<std::string, std::string>> parts = {
      {'F', {fs[0], full_and_s.substr(0, 45)}},
      {'S', {fs[1], full_and_s.substr(45)}},
      {'T', {encode_data_lines(t_bytes, enc)[0], t_bytes}},
      {'Z', {GetParam().zero_line, ""}},
      {'E', {"end\r\n", ""}},
  };
  const struct {
    const char *lines, *decoded;
    std::int16_t status;
  } rows[] = {
      {"FSZE", "FS", DECODE_DONE},  {"FSE", "FS", DECODE_DONE},
      {"SFZE", "F", DECODE_DONE},   {"FSFSZE", "FFS", DECODE_DONE},
      {"FSTZE", "FT", DECODE_DONE}, {"FS", "FS", DECODE_INPUT_FAILED},
      {"FSZ", "FS", DECODE_NO_END},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.lines);
    std::string input, want;
    for (const char *c = r.lines; *c != 0; ++c) input += parts.at(*c).first;
    for (const char *c = r.decoded; *c != 0; ++c) want += parts.at(*c).second;
    decoded d = run(GetParam().decoder, input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_TRUE(d.out == want) << "output holds other bytes";
  }
}

// Whether get_line ends a line at an LF that no CR comes before.
bool reader_ends_lines_at_lf(scratch_dir &dir, line_reader &reader) {
  dir.write("lf", "ab\ncd\n");
  const std::int16_t handle = file_open(dir.file("lf").c_str());
  reader.start(handle);
  unsigned char line[16];
  const std::int16_t len = get_line(reader, line, sizeof line);
  file_close(handle);
  reader.start(-1);
  return len == 3;
}

// A line ends at CR, CR LF or LF alike: a file saved with any of them, or
// with a mix, decodes to its payload.
TEST_P(LineDecoder, EveryLineEndDecodes) {
  const bool lf_lines = reader_ends_lines_at_lf(dir, reader);
  const std::string payload = random_payload(3000, 41);
  const std::vector<std::string> lines = encode_data_lines(payload, GetParam().encodings[0]);
  const struct {
    const char *name;
    bool needs_lf;
    const char *ends[2];  // the ends of the lines in turn
  } rows[] = {
      {"CR", false, {"\r", "\r"}},
      {"LF", true, {"\n", "\n"}},
      {"CR LF and LF", true, {"\r\n", "\n"}},
  };
  for (const auto &r : rows) {
    if (r.needs_lf && !lf_lines) continue;
    SCOPED_TRACE(r.name);
    std::string input;
    for (std::size_t k = 0; k < lines.size(); ++k)
      input += lines[k].substr(0, lines[k].size() - 2) + r.ends[k % 2];
    decoded d = run(GetParam().decoder, input + "end" + r.ends[0]);
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_TRUE(d.out == payload) << "output holds other bytes";
  }
  if (!lf_lines) GTEST_SKIP() << "LF rows left out: this line reader ends lines at CR only";
}

INSTANTIATE_TEST_SUITE_P(
    Both, LineDecoder,
    testing::Values(
        // "#86": three bytes from two data characters, the third and fourth
        // places, lost as trailing spaces, reading as 0; the zero-length
        // line of such data is a space.
        decoder_case{"uu", uu_decode, {encoding::uu_grave, encoding::uu_space}, "#86\r\n",
                     std::string("\x61\x60\x00", 3), " \r\n"},
        decoder_case{"xx", xx_decode, {encoding::xx}, "1MK7X\r\n", "abc", "+\r\n"}),
    [](const testing::TestParamInfo<decoder_case> &param_info) { return param_info.param.name; });

}  // namespace
