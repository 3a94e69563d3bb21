// merge_parts, which copies the buffered body lines of a piece in runs, held
// to merge_parts_ref, which reads and copies one line at a time: over clean
// and damaged piece sets, with failing and short reads and writes, both must
// return the same number, print the same text, leave the same last_error and
// the same temp.uue, and make the same file operations with the same sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "format/locate_begin.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "merge/merge_parts.h"
#include "shell/program.h"
#include "support/encode.h"
#include "support/io_fixture.h"
#include "support/run.h"

namespace {

struct outcome {
  int parts;
  int error;
  std::string console;
  std::string merged;  // temp.uue, or "<none>"
  std::vector<std::tuple<int, int, int>> ops;  // (op, handle, count) of every file operation
  std::tuple<int, int, int> counters;          // in_pos, in_avail, out_len on return
  bool operator==(const outcome &) const = default;
};

class MergeDiff : public io_test {
 protected:
  outcome run(std::uint16_t (*merge)(line_reader &, output_buffer &),
              const std::vector<std::string> &pieces,
              const std::string &plan) {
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

// Whole sets, several fills to a piece, join to the encoded file itself.
TEST_F(MergeDiff, CleanSetsJoinToTheEncodedFile) {
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    for (int count : {1, 3, 7}) {
      SCOPED_TRACE(std::to_string(count) + " pieces");
      const std::string payload = random_payload(60000u * static_cast<unsigned>(count), 7);
      const outcome o = compare(make_pieces(payload, "DATA.BIN", enc, count), PLANS);
      EXPECT_EQ(o.parts, count);
      EXPECT_TRUE(o.merged == encode_file(payload, "DATA.BIN", enc)) << "temp.uue is not the file";
    }
  }
}

// A header line behind the begin line puts the output's mark in the middle
// of a fill, so a failed write out falls inside a run of buffered lines: the
// line whose copy failed has been read all the same.
TEST_F(MergeDiff, FailedWriteInsideARunLeavesTheReaderBehindThatLine) {
  std::vector<std::string> pieces = make_pieces(random_payload(60000, 9), "DATA.BIN",
                                                encoding::uu_grave, 2);
  const std::string begin = "begin 644 DATA.BIN\r\n";
  pieces[0].insert(pieces[0].find(begin) + begin.size(), "X-Pad: " + std::string(93, 'p') + "\r\n");
  compare(pieces, {"write:1:29", "write:1:short=10"});
}

// Damage in the bodies: over-long lines, zero-length lines, lines the body
// does not take, CR or LF alone, an end line early, text behind the data.
std::string damage(const std::string &line, std::mt19937 &gen) {
  std::uniform_int_distribution<int> kind(0, 7);
  switch (kind(gen)) {
    case 0:
      return line.substr(0, 1) + std::string(300, 'L') + "\r\n";
    case 1:
      return "`\r\n";
    case 2:
      return "+\r\n";
    case 3:
      return "text that is not data\r\n";
    case 4:
      return line.substr(0, line.size() - 1);  // CR alone
    case 5:
      return line.substr(0, line.size() - 2) + "\n";  // LF alone
    case 6:
      return "end of the data, early\r\n";
    default:
      return line + "--- end of part, early\r\n";
  }
}

TEST_F(MergeDiff, DamagedSetsMatchTheReference) {
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::mt19937 gen(seed);
      std::vector<std::string> pieces =
          make_pieces(random_payload(150000, seed), "DATA.BIN", enc, 4);
      std::uniform_int_distribution<int> percent(0, 999);
      for (std::string &piece : pieces) {
        std::string damaged;
        std::size_t at = 0;
        while (at < piece.size()) {
          std::size_t end = piece.find("\r\n", at);
          end = end == std::string::npos ? piece.size() : end + 2;
          std::string line = piece.substr(at, end - at);
          bool data = line.size() > 2 && (line[0] == 'M' || line[0] == 'h');
          damaged += data && percent(gen) < 3 ? damage(line, gen) : line;
          at = end;
        }
        piece = damaged;
      }
      compare(pieces, PLANS);
    }
  }
}

// Line ends of every kind through whole sets: LF alone throughout, LF and
// CR LF mixed, a CR alone now and then, and pieces whose last line has no
// line end. Every line reaches temp.uue with CR LF.
TEST_F(MergeDiff, EveryLineEndMatchesTheReference) {
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    const std::string payload = random_payload(120000, 5);
    // Without end-of-part lines, so that a piece ends in its last data line.
    const std::vector<std::string> clean =
        make_pieces(payload, "DATA.BIN", enc, 3, piece_style{true, false});
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE("kind " + std::to_string(kind));
      std::vector<std::string> pieces;
      for (const std::string &piece : clean) {
        std::string saved;
        std::size_t at = 0, line = 0;
        for (std::size_t next; (next = piece.find("\r\n", at)) != std::string::npos;
             at = next + 2, ++line) {
          saved += piece.substr(at, next - at);
          if (kind == 0) saved += "\n";
          else if (kind == 1) saved += line % 7 < 3 ? "\n" : "\r\n";
          else if (kind == 2) saved += line % 50 == 0 ? "\r" : "\r\n";
          else saved += "\r\n";
        }
        if (kind == 3) saved.resize(saved.size() - 2);
        pieces.push_back(saved + piece.substr(at));
      }
      const outcome o = compare(pieces, PLANS);
      EXPECT_EQ(o.parts, 3);
      EXPECT_TRUE(o.merged == encode_file(payload, "DATA.BIN", enc)) << "temp.uue is not the file";
    }
  }
}

// Data found by a short line and the zero-length line, or by the
// zero-length and end lines alone, and merges that part marks fail.
TEST_F(MergeDiff, ShortDataAndPartMarksMatchTheReference) {
  for (encoding enc : {encoding::uu_grave, encoding::uu_space, encoding::xx}) {
    for (std::size_t len : {1u, 44u, 46u, 90u}) {
      const std::vector<std::string> pieces =
          make_pieces(random_payload(len, 8), "DATA.BIN", enc, len < 45 ? 1 : len == 46 ? 2 : 3);
      const outcome o = compare(pieces, PLANS);
      EXPECT_GT(o.parts, 0);
      std::vector<std::string> swapped = make_pieces(random_payload(60000, 8), "DATA.BIN", enc, 3);
      std::swap(swapped[1], swapped[2]);
      EXPECT_EQ(compare(swapped, PLANS).parts, 0);
    }
  }
}

}  // namespace
