// The copy of yEnc pieces into temp.uue: which lines go, byte for byte with
// CR LF ends, which part is the last, and which pieces are refused.
#include "merge/yenc_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/yenc_decode.h"
#include "io/fault.h"
#include "io/output_buffer.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/io_fixture.h"
#include "support/yenc_encode.h"
#include "support/yenc_oracle.h"

namespace {

// Drives copy_yenc_piece over whole sets of pieces held in real files, then compares the merged
// bytes and the result for each piece with what the test expects. copy_all does the copying and
// decode turns its merged bytes back into the payload, so a test can check both steps. Both use
// the same reader and writer, which start() points at new handles, so one must be finished before
// the other begins. yenc_lines_of builds the expected text independently of the copier.
class YencPieces : public io_test {
 protected:
  // One result for each piece tried, which may be fewer than the pieces given; the last one tells
  // why the copying ended.
  struct copied_set {
    std::vector<yenc_piece_result> results;
    std::string merged;
  };

  // Copies pieces one after the other into one merged file, as the merger
  // does, under the fault plan given; stops after a piece that is not
  // copied.
  copied_set copy_all(const std::vector<std::string> &pieces, const std::string &plan = "") {
    copied_set set;
    const std::int16_t merged = file_create(dir().file("merged").c_str());
    EXPECT_GE(merged, 0);
    writer.start(merged);
    // Lives outside the loop so that one state spans the whole set, while the next copy_all starts
    // with a fresh one.
    yenc_pieces state;
    // Set only once the merged file exists, so a plan cannot hit its creation.
    EXPECT_TRUE(fault_parse(plan.c_str()));
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      dir().write("piece", pieces[k]);
      const std::int16_t in = file_open(dir().file("piece").c_str());
      EXPECT_GE(in, 0);
      reader.start(in);
      set.results.push_back(
          copy_yenc_piece(reader, writer, static_cast<std::uint16_t>(k + 1), state));
      file_close(in);
      // The result is stored before this test, so a refusal, or the last part, is the final entry
      // and later pieces are not tried.
      if (set.results.back() != yenc_piece_result::copied) break;
    }
    // Cleared before the closing flush and commit, which must succeed even when the plan made a
    // copy fail.
    fault_clear();
    // Flushes what the writer still holds and so must precede the commit. The 0 is not stored: the
    // tests expect the yEnc lines and nothing more.
    EXPECT_EQ(put_byte(writer, 0, 1), 1);
    EXPECT_EQ(file_commit(merged, false), 0);
    set.merged = dir().read("merged");
    return set;
  }

  // The merged file decoded.
  std::pair<std::int16_t, std::string> decode(const std::string &merged) {
    dir().write("in", merged);
    const std::int16_t in = file_open(dir().file("in").c_str());
    const std::int16_t out = file_create(dir().file("out").c_str());
    reader.start(in);
    writer.start(out);
    std::int16_t status = -1;
    yenc_decode(reader, writer, &status);
    file_close(in);
    EXPECT_EQ(file_commit(out, false), 0);
    return {status, dir().read("out")};
  }
};

// The yEnc lines of an article: from =ybegin to the end, every line end CR LF.
std::string yenc_lines_of(const std::string &article) {
  // The article must contain =ybegin, or substr throws, and must end with its =yend line, as
  // nothing behind that is cut here.
  std::string lines = article.substr(article.find("=ybegin"));
  std::string crlf;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\r' || lines[i] == '\n') {
      // Skips the LF of a pair, so CR LF gives one line end, while CR CR gives two.
      if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') ++i;
      crlf += "\r\n";
    } else {
      crlf += lines[i];
    }
  }
  return crlf;
}

using R = yenc_piece_result;

TEST_F(YencPieces, EachPieceGivesItsYencLinesWithCrLf) {
  const std::string payload = random_payload(150000, 8);
  for (bool lf : {false, true}) {
    for (const std::string &plan : {std::string(""), std::string("read:1:short=1,read:2:short=4095")}) {
      SCOPED_TRACE(std::string(lf ? "LF" : "CR LF") + " plan '" + plan + "'");
      yenc_post_style style;
      style.parts = 3;
      style.lf = lf;
      const std::vector<std::string> articles = yenc_articles(payload, "a b.bin", style);
      ASSERT_EQ(articles.size(), 3u);
      // Text after =yend stays out.
      std::vector<std::string> pieces = articles;
      // Added to the piece but not to articles, from which the expected text is built.
      pieces[1] += "-- \r\nsignature\r\n";
      const copied_set set = copy_all(pieces, plan);
      EXPECT_EQ(set.results, (std::vector<R>{R::copied, R::copied, R::last}));
      EXPECT_TRUE(set.merged == yenc_lines_of(articles[0]) + yenc_lines_of(articles[1]) +
                                    yenc_lines_of(articles[2]));
      const auto [status, out] = decode(set.merged);
      EXPECT_EQ(status, DECODE_DONE);
      EXPECT_TRUE(out == payload);
    }
  }
}

TEST_F(YencPieces, LongLinesSurviveByteForByte) {
  const std::string payload = random_payload(90000, 4);
  // The name has 3004 characters, so a first fill of 3001 bytes ends before the =ybegin line does.
  const std::string name = std::string(3000, 'n') + ".bin";
  std::vector<std::string> pieces = yenc_posting(payload, name, 2, {40000, "\r\n", false, false});
  // A CR LF pair cut by a fill is one line end, CR alone one too.
  pieces[1] = "Subject: x\n\n" + pieces[1];
  for (const char *plan : {"", "read:1:short=3001,read:2:short=24576"}) {
    SCOPED_TRACE(plan);
    const copied_set set = copy_all(pieces, plan);
    EXPECT_EQ(set.results, (std::vector<R>{R::copied, R::last}));
    EXPECT_TRUE(set.merged == yenc_lines_of(pieces[0]) + yenc_lines_of(pieces[1]));
    EXPECT_EQ(decode(set.merged).second.size(), payload.size());
  }
}

TEST_F(YencPieces, TheLastPartIsTotalOrTheOneEndingAtTheSize) {
  const std::string payload = random_payload(200000, 9);
  const std::vector<std::string> old = uuenview_parts(payload, "old.bin", 200);
  // Three parts give at least one that is neither first nor last, and keep size() - 1 below from
  // wrapping round.
  ASSERT_GE(old.size(), 3u);
  std::vector<R> want(old.size() - 1, R::copied);
  want.push_back(R::last);
  EXPECT_EQ(copy_all(old).results, want);
  // A posting of one part ends in its piece.
  EXPECT_EQ(copy_all(yenc_posting(payload, "x", 1)).results, std::vector<R>{R::last});
}

TEST_F(YencPieces, PiecesThatDoNotFitAreRefused) {
  const std::string payload = random_payload(30000, 2);
  const std::vector<std::string> parts = yenc_posting(payload, "x", 3);
  const std::string single = yenc_posting(payload, "x", 1)[0];
  const struct {
    const char *name;
    std::vector<std::string> pieces;
    std::vector<R> results;
  } rows[] = {
      {"part 3 in PART.002", {parts[0], parts[2]}, {R::copied, R::wrong_part}},
      {"part 2 in PART.001", {parts[1]}, {R::wrong_part}},
      {"a posting of one part in PART.002", {parts[0], single}, {R::copied, R::wrong_part}},
      {"no =ybegin", {"Subject: x\r\n\r\nhello\r\n"}, {R::no_begin}},
      {"cut before =yend", {parts[0].substr(0, parts[0].find("=yend"))}, {R::no_end}},
      {"=ybegin without size=", {"=ybegin part=1 name=x\r\n=yend size=0\r\n"}, {R::unreadable}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(copy_all(row.pieces).results, row.results);
  }
  // Each part holds 10000 payload bytes, so one read takes in the first piece whole and the second
  // read, which fails, belongs to the second piece.
  EXPECT_EQ(copy_all(parts, "read:2:30").results, (std::vector<R>{R::copied, R::read_failed}));
  // Only the final result is compared, since the piece during which the buffer is first written
  // out depends on its size.
  EXPECT_EQ(copy_all(parts, "write:1:29").results.back(), R::write_failed);
}

}  // namespace
