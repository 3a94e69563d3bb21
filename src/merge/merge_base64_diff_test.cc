// merge_parts on base64 pieces, which copies the buffered lines of a run in
// runs, held to merge_parts_ref, which reads and copies one line at a time:
// over clean and damaged sets with LF and CR LF lines, with failing and
// short reads and writes, both must return the same number, print the same
// text, leave the same last_error and the same temp.uue, and make the same
// file operations with the same sizes. Clean sets must give temp.uue as the
// decoder reads it: the begin line, the data lines and "====", with CR LF.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "format/base64_line.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "merge/merge_parts.h"
#include "support/encode.h"
#include "support/io_fixture.h"
#include "support/run.h"

namespace {

struct outcome {
  int parts;
  int error;
  std::string console;
  std::string merged;                          // temp.uue, or "<none>"
  std::vector<std::tuple<int, int, int>> ops;  // (op, handle, count) of every file operation
  std::tuple<int, int, int> counters;          // in_pos, in_avail, out_len on return
};

// The lines of a base64 file of payload: the begin line, lines of
// line_chars characters, the last one padded as encoders pad it, "====";
// each ended by eol.
std::vector<std::string> base64_file(const std::string &payload, int line_chars,
                                     const std::string &eol) {
  std::string all;
  for (std::size_t at = 0; at < payload.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, payload.size() - at);
    unsigned v = static_cast<unsigned char>(payload[at]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(payload[at + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(payload[at + 2]);
    for (std::size_t i = 0; i < 4; ++i)
      all += i <= n ? base64_alphabet[(v >> (18 - 6 * i)) & 63] : '=';
  }
  std::vector<std::string> lines = {"begin-base64 644 DATA.BIN" + eol};
  for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(line_chars))
    lines.push_back(all.substr(at, static_cast<std::size_t>(line_chars)) + eol);
  lines.push_back("====" + eol);
  return lines;
}

// The lines shared out into count pieces, each behind mail headers that
// mark it, with a signature behind its data.
std::vector<std::string> pieces_of(const std::vector<std::string> &lines, int count,
                                   const std::string &eol) {
  std::vector<std::string> pieces(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    pieces[static_cast<std::size_t>(k)] = "From: x@example.org" + eol + "Subject: DATA.BIN (" +
                                          std::to_string(k + 1) + "/" + std::to_string(count) +
                                          ")" + eol + eol;
  for (std::size_t i = 0; i < lines.size(); ++i)
    pieces[i * static_cast<std::size_t>(count) / lines.size()] += lines[i];
  for (std::string &piece : pieces) piece += "-- " + eol + "Joe" + eol;
  return pieces;
}

std::string joined_crlf(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    all += line.substr(0, end) + "\r\n";
  }
  return all;
}

class MergeBase64Diff : public io_test {
 protected:
  outcome run(std::uint16_t (*merge)(line_reader &, output_buffer &),
              const std::vector<std::string> &pieces, const std::string &plan) {
    std::remove("temp.uue");
    dir().write_pieces(pieces);
    last_error = 0;
    fault_clear();
    EXPECT_TRUE(fault_parse(plan.c_str())) << plan;
    fault_log_start();
    testing::internal::CaptureStdout();
    outcome o{merge(reader, writer), last_error, "", "", {}, {}};
    o.console = testing::internal::GetCapturedStdout();
    o.counters = {reader.in_pos, reader.in_avail, writer.out_len};
    for (const fault_log_entry &e : fault_log()) o.ops.emplace_back(e.op, e.handle, e.count);
    fault_clear();
    o.merged = dir().exists("temp.uue") ? dir().read("temp.uue") : "<none>";
    return o;
  }

  outcome compare(const std::vector<std::string> &pieces, const std::vector<std::string> &plans) {
    outcome plain{};
    for (const std::string &plan : plans) {
      SCOPED_TRACE("plan '" + plan + "'");
      const outcome want = run(merge_parts_ref, pieces, plan);
      const outcome got = run(merge_parts, pieces, plan);
      EXPECT_EQ(got.parts, want.parts);
      EXPECT_EQ(got.error, want.error);
      EXPECT_EQ(got.console, want.console);
      EXPECT_EQ(got.merged.size(), want.merged.size());
      EXPECT_TRUE(got.merged == want.merged) << "temp.uue differs";
      EXPECT_EQ(got.ops, want.ops);
      EXPECT_EQ(got.counters, want.counters);
      if (plan.empty()) plain = want;
    }
    return plain;
  }
};

const std::vector<std::string> PLANS = {"",           "read:2:short=5000", "read:3:30",
                                        "write:1:29", "write:2:short=100", "write:2:29:persist"};

TEST_F(MergeBase64Diff, CleanSetsJoinToTheBase64File) {
  for (const char *eol : {"\n", "\r\n"}) {
    for (int line_chars : {60, 76}) {
      for (int count : {1, 3, 7}) {
        SCOPED_TRACE(std::to_string(count) + " pieces of " + std::to_string(line_chars) +
                     (eol[0] == '\r' ? ", CR LF" : ", LF"));
        const std::vector<std::string> lines =
            base64_file(random_payload(50000u * static_cast<unsigned>(count) + 1, 7), line_chars,
                        eol);
        const outcome o = compare(pieces_of(lines, count, eol), PLANS);
        EXPECT_EQ(o.parts, count);
        EXPECT_TRUE(o.merged == joined_crlf(lines)) << "temp.uue is not the file";
      }
    }
  }
}

// One damaged line: the ways a line can differ from what an encoder writes.
std::string damage(std::string line, std::mt19937 &gen) {
  std::uniform_int_distribution<int> kind(0, 6);
  const std::size_t text = line.size() - (line[line.size() - 2] == '\r' ? 2 : 1);
  switch (kind(gen)) {
    case 0:
      return line.substr(0, 7) + "." + line.substr(8);
    case 1:
      return line.substr(0, 40) + line.substr(text);  // cut to whole groups
    case 2:
      return line.substr(0, 37) + line.substr(text);  // cut inside a group
    case 3:
      return line.substr(0, text) + "\r";  // a CR alone
    case 4:
      return line + "\r\n";  // an empty line behind it
    case 5:
      return line.substr(0, text - 2) + "==" + line.substr(text);
    default:
      return std::string(300, 'Q') + line.substr(text);
  }
}

TEST_F(MergeBase64Diff, DamagedSetsMatchTheReference) {
  int failed = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const char *eol = seed % 2 ? "\r\n" : "\n";
    std::vector<std::string> lines = base64_file(random_payload(80000 + seed, seed), 60, eol);
    std::uniform_int_distribution<int> percent(0, 999);
    for (std::size_t k = 1; k + 1 < lines.size(); ++k)
      if (percent(gen) < (seed % 3 == 0 ? 20 : 2)) lines[k] = damage(lines[k], gen);
    const outcome o = compare(pieces_of(lines, 3, eol), {"", "read:1:short=100", "write:1:29"});
    failed += o.parts == 0 ? 1 : 0;
  }
  EXPECT_GT(failed, 0);
}

// An empty line among a piece's data, then lines copied in runs, then a
// word right behind them: both merges fail there, the word taken for a
// data line cut short.
TEST_F(MergeBase64Diff, AWordRightBehindCopiedLinesFailsTheJoin) {
  std::vector<std::string> lines = base64_file(random_payload(30000, 3), 60, "\r\n");
  lines.insert(lines.begin() + 4, "\r\n");
  // In the first fill, so that no line between is read one at a time.
  lines.insert(lines.begin() + 100, "John\r\n");
  const outcome o = compare(pieces_of(lines, 2, "\r\n"), {""});
  EXPECT_EQ(o.parts, 0);
  const std::string error = "\rPART.001: Damaged data line\n";
  EXPECT_EQ(o.console.substr(o.console.size() - error.size()), error);
}

}  // namespace
