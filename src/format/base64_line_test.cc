// The base64 line rule and the judge of a run: which lines are base64
// lines, and which lines of a stream give bytes, hold, pass or fail.
#include "format/base64_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "format/data_line.h"

namespace {

base64_line_shape shape_of(const std::string &line) {
  return base64_line(reinterpret_cast<const unsigned char *>(line.data()),
                     static_cast<int>(line.size()));
}

TEST(Base64Line, ValuesAreTheAlphabetPlaces) {
  for (int c = 0; c < 256; ++c) {
    int want = -1;
    if (c >= 'A' && c <= 'Z') want = c - 'A';
    else if (c >= 'a' && c <= 'z') want = 26 + c - 'a';
    else if (c >= '0' && c <= '9') want = 52 + c - '0';
    else if (c == '+') want = 62;
    else if (c == '/') want = 63;
    EXPECT_EQ(base64_value(static_cast<unsigned char>(c)), want) << c;
  }
}

struct line_case {
  const char *what;
  std::string text;  // without its line end
  base64_kind kind;
  int chars;
};

const std::string FULL = std::string(56, 'Q') + "ab+/";

const line_case CASES[] = {
    {"a line of 60", FULL, B64_LINE, 60},
    {"a line of 76", FULL + std::string(16, '9'), B64_LINE, 76},
    {"one group", "QUJD", B64_LINE, 4},
    {"one byte, padded twice", "QQ==", B64_PADDED, 4},
    {"two bytes, padded once", "QUI=", B64_PADDED, 4},
    {"a padded last group behind full ones", FULL.substr(0, 8) + "QUI=", B64_PADDED, 12},
    {"the end line", "====", B64_END, 4},
    {"the end line with blanks behind", "==== \t", B64_END, 4},
    {"trailing blanks are left out", "QUJD  \t", B64_LINE, 4},
    {"a group cut short", FULL.substr(0, 59), B64_TEXT, 59},
    {"padding in the middle", "QQ==QUJD", B64_TEXT, 8},
    {"three padding characters", "Q===", B64_TEXT, 4},
    {"the end line doubled", "========", B64_TEXT, 8},
    {"a character outside the alphabet", FULL.substr(0, 30) + "." + FULL.substr(31), B64_TEXT, 60},
    {"a blank inside", "QUJD QUJD", B64_TEXT, 9},
    {"a tab inside", "QUJD\tQUJ", B64_TEXT, 8},
    {"a high byte", "QUJ\xc3", B64_TEXT, 4},
    {"a header", "Subject: x", B64_TEXT, 10},
    {"a short word is a base64 line", "John", B64_LINE, 4},
    {"empty", "", B64_EMPTY, 0},
    {"blanks alone", " \t ", B64_EMPTY, 0},
    {"the longest line taken", std::string(BASE64_MAX_CHARS, 'w'), B64_LINE, BASE64_MAX_CHARS},
    {"a line longer than any encoder writes", std::string(BASE64_MAX_CHARS + 4, 'w'), B64_TEXT,
     BASE64_MAX_CHARS + 4},
};

TEST(Base64Line, JudgesEachLineWithEveryLineEnd) {
  for (const line_case &c : CASES) {
    for (const char *eol : {"\r\n", "\r", "\n", ""}) {
      SCOPED_TRACE(std::string(c.what) + " / line end " + std::to_string(std::string(eol).size()));
      const base64_line_shape shape = shape_of(c.text + eol);
      EXPECT_EQ(shape.kind, c.kind);
      if (c.kind != B64_TEXT || c.text.size() > BASE64_MAX_CHARS) {
        EXPECT_EQ(shape.chars, c.chars);
      }
    }
  }
}

// A line the reader cut to its buffer never passes for a whole one: of a
// long line it keeps BASE64_LINE_SIZE - 2 bytes, one more than the longest
// base64 line.
TEST(Base64Line, ALineCutByTheReaderIsNoBase64Line) {
  const std::string cut(BASE64_LINE_SIZE - 2, 'w');
  EXPECT_EQ(shape_of(cut + "\r\n").kind, B64_TEXT);
}

// Each letter of a row stands for a line: F a line of the run's length, S a
// shorter one, M a shorter one of 40 characters, P a padded one, L a longer
// one, D one with a tab put in, E the end line, T text, H a mail header, _
// an empty line. Each verdict letter: d data, h held, p
// passed over, n no data, D the held line and the end, E the end alone, X
// damage; a '~' in front of it says the line held was dropped as text.
struct run_case {
  const char *lines;
  const char *verdicts;
};

const run_case RUNS[] = {
    // The common file, and a file of one line or of none.
    {"FFFSE", "dddhD"},
    {"FFFPE", "dddhD"},
    {"FFFE", "dddE"},
    {"PE", "hD"},
    {"SE", "dE"},  // the first line sets the run's length
    {"E", "E"},
    // Empty lines pass wherever they stand, a held line staying held.
    {"_F_F_S_E", "pdpdphpD"},
    // A line between two lines of the run, or in front of the end line.
    {"FTF", "dnX"},
    {"FTE", "dnX"},
    {"FTTF", "dnnX"},
    {"FLF", "dX"},  // a longer line right behind the data is one of them, damaged
    {"FSF", "dhX"},
    {"FSSE", "dhX"},
    {"FPF", "dhX"},
    {"FPT", "dhX"},
    // Text right behind the begin line, then data.
    {"TF", "nX"},
    {"TE", "nX"},
    // A break with a header in it: a new article, whose data go on.
    {"FFTHTF", "ddnnnd"},
    {"FFTHSE", "ddnnhD"},
    {"FFTHE", "ddnnE"},
    {"FFHL", "ddnn"},
    // A short word behind the data is text; the data may still go on after
    // a header.
    {"FFTSTHF", "ddnh~nnd"},
    {"FFSTHF", "ddhX"},  // a word right behind the data: the safe way
    {"FF_STHF", "ddph~nnd"},
    // A break without a header, data behind it: damage.
    {"FFSTF", "ddhX"},
    {"FF_STF", "ddph~nX"},
    // After a header the next article's data must be as long as the run's.
    {"FFHFL", "ddndX"},
    // Right behind the data, a line shaped like them (a long run of the
    // alphabet) is one of them, damaged, and so is a long short line that
    // turns out no data; a header, a signature or a word is text.
    {"FD", "dX"},
    {"FMT", "dhX"},
    {"FMH", "dhX"},
    {"FSHF", "dhX"},
    {"F_SHF", "dph~nd"},
    {"FHDTF", "dnnnd"},
    {"FTDHF", "dnnnd"},
    // Data right behind such a line, in a new article: its first line, damaged.
    {"FTHDF", "dnnnX"},
    {"FTHD_F", "dnnnpd"},
};

TEST(Base64Run, JudgesEachLineInItsPlace) {
  const std::map<char, std::string> lines = {
      {'F', FULL},  {'S', "QUJDREVG"},      {'P', "QUJDREU="}, {'L', FULL + "QUJD"},
      {'E', "===="}, {'T', "-- "},          {'H', "From: x@example.org"},
      {'D', FULL.substr(0, 30) + "\t" + FULL.substr(30)},
      {'M', FULL.substr(0, 40)},            {'_', ""}};
  const std::map<base64_verdict, char> letters = {
      {B64_PASS, 'p'},     {B64_NO_DATA, 'n'},   {B64_DATA, 'd'},  {B64_HOLD, 'h'},
      {B64_DATA_END, 'D'}, {B64_DATA_DONE, 'E'}, {B64_BROKEN, 'X'}};
  for (const run_case &r : RUNS) {
    SCOPED_TRACE(r.lines);
    base64_run run;
    std::string got;
    for (const char *c = r.lines; *c != 0; ++c) {
      const std::string line = lines.at(*c) + "\r\n";
      const auto *bytes = reinterpret_cast<const unsigned char *>(line.data());
      const int len = static_cast<int>(line.size());
      const base64_step step = run.judge(base64_line(bytes, len), is_header_line(bytes, len));
      if (step.held_was_text) got += '~';
      got += letters.at(step.verdict);
      // Damage ends the run.
      if (step.verdict == B64_BROKEN) break;
    }
    EXPECT_EQ(got, r.verdicts);
  }
}

// Pieces one after the other ('|' between them): a piece's data begin at
// its first line of the run, at "====", or at a shorter or padded line with
// "====" behind it; its headers in front leave a line held at the end of
// the piece before alone.
const run_case PIECES[] = {
    {"FF|HTFF|HSE", "dd|nndd|nhD"},
    {"FF|HF|E", "dd|nd|E"},
    {"FF|HTSTF", "dd|nnh~nd"},  // a short word among the headers is text
    {"FS|HHE", "dh|nnD"},       // the last line, and "====" alone in the last piece
    {"FS|HF", "dh|nX"},         // a short line with more data behind it
    {"FS|HSE", "dh|nnX"},       // two last lines
    {"FS|HSTE", "dh|nnnX"},     // a short word right in front of "====" may be
    {"FS|HST_E", "dh|nnnpD"},   // a damaged last line; with an empty line between, text
    {"FP|HF", "dh|nX"},
    {"FF|HL_F", "dd|nnpd"},     // a longer line in front of the data is text,
    {"FF|HLF", "dd|nnX"},       // ...but not right in front of them:
    {"FF|HDF", "dd|nnX"},       // the piece's first line, damaged,
    {"FF|HMF", "dd|nh~X"},      // or cut short
    {"FF|HD_F", "dd|nnpd"},     // (an empty line between: text)
    {"FF|HDPE", "dd|nnhX"},     // the first line, damaged, and the last
    {"FF|HD_PE", "dd|nnphD"},
    {"FF|HSPE", "dd|nh~hX"},    // two last lines
    {"FF|TF|F", "dd|nd|d"},     // no header needed at a piece's start
    {"FF|FTF", "dd|dnX"},       // in a piece, the break rule holds again
};

TEST(Base64Run, PiecesGoOnWithTheRun) {
  const std::map<char, std::string> lines = {
      {'F', FULL},  {'S', "QUJDREVG"}, {'P', "QUJDREU="}, {'L', FULL + "QUJD"},
      {'E', "===="}, {'T', "-- "},     {'H', "Subject: x (2/3)"},
      {'D', FULL.substr(0, 30) + "\t" + FULL.substr(30)}, {'M', FULL.substr(0, 40)},
      {'_', ""}};
  const std::map<base64_verdict, char> letters = {
      {B64_PASS, 'p'},     {B64_NO_DATA, 'n'},   {B64_DATA, 'd'},  {B64_HOLD, 'h'},
      {B64_DATA_END, 'D'}, {B64_DATA_DONE, 'E'}, {B64_BROKEN, 'X'}};
  for (const run_case &r : PIECES) {
    SCOPED_TRACE(r.lines);
    base64_run run;
    std::string got;
    for (const char *c = r.lines; *c != 0; ++c) {
      if (*c == '|') {
        run.new_piece();
        got += '|';
        continue;
      }
      const std::string line = lines.at(*c) + "\n";
      const auto *bytes = reinterpret_cast<const unsigned char *>(line.data());
      const int len = static_cast<int>(line.size());
      const base64_step step = run.judge(base64_line(bytes, len), is_header_line(bytes, len));
      if (step.held_was_text) got += '~';
      got += letters.at(step.verdict);
      if (step.verdict == B64_BROKEN) break;
    }
    EXPECT_EQ(got, r.verdicts);
  }
}

// A later piece starts after a break that counts as a new article's: its
// data go on with the run, and the run's length still holds.
TEST(Base64Run, ANewPieceGoesOnWithTheRun) {
  const auto judge = [](base64_run &run, const std::string &text) {
    const std::string line = text + "\n";
    const auto *bytes = reinterpret_cast<const unsigned char *>(line.data());
    return run.judge(base64_line(bytes, static_cast<int>(line.size())), false).verdict;
  };
  base64_run run;
  EXPECT_EQ(judge(run, FULL), B64_DATA);
  EXPECT_TRUE(run.plain());
  run.new_piece();
  EXPECT_FALSE(run.plain());
  EXPECT_EQ(judge(run, "Lines: 12"), B64_NO_DATA);
  EXPECT_EQ(judge(run, FULL), B64_DATA);
  EXPECT_TRUE(run.plain());
  EXPECT_EQ(run.run_chars(), 60);
}

}  // namespace
