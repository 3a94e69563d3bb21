// The data-line rule on the lines that real postings carry: data lines of
// both encodings, the last partial line, and the text around the data that
// must never be taken for it.
#include "format/data_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct line_case {
  const char *what;
  std::int16_t xx;
  std::string text;  // without its line end
  data_fit fit;
  int count;
  int chars;
};

const std::string UU_FULL = "M" + std::string(60, '5');
const std::string XX_FULL = "h" + std::string(60, 'A');

const line_case CASES[] = {
    {"uu full line", 0, UU_FULL, DATA_FITS, 45, 60},
    {"uu full line with a checksum character", 0, UU_FULL + "!", DATA_FITS, 45, 61},
    {"uu full line two characters long", 0, UU_FULL + "!!", DATA_LONG, 45, 62},
    {"uu full line cut short", 0, UU_FULL.substr(0, 50), DATA_SHORT, 45, 49},
    {"uu last line of 1 byte, two characters", 0, "!4,", DATA_FITS, 1, 2},
    {"uu last line of 1 byte, whole group", 0, "!4,``", DATA_FITS, 1, 4},
    {"uu last line of 2 bytes, two characters", 0, "\"4,", DATA_SHORT, 2, 2},
    {"uu zero-length line, grave accent", 0, "`", DATA_FITS, 0, 0},
    {"uu zero-length line, space", 0, " ", DATA_FITS, 0, 0},
    {"uu trailing blanks are left out", 0, "!4, \t ", DATA_FITS, 1, 2},
    {"uu lower case is no uu", 0, "Joe Bloggs", DATA_NOT, 0, 0},
    {"uu signature mark", 0, "-- ", DATA_SHORT, 13, 1},
    {"uu 40 equals signs fit their count", 0, std::string(40, '='), DATA_FITS, 29, 39},
    {"uu 22 dashes fit their count", 0, std::string(22, '-'), DATA_FITS, 13, 21},
    {"uu tab inside is no uu", 0, "!4\t,", DATA_NOT, 0, 0},
    {"uu high byte is no uu", 0, "!4\xe9", DATA_NOT, 0, 0},
    {"empty line", 0, "", DATA_NOT, 0, 0},
    {"xx empty line", 1, "", DATA_NOT, 0, 0},
    {"xx full line", 1, XX_FULL, DATA_FITS, 45, 60},
    {"xx zero-length line", 1, "+", DATA_FITS, 0, 0},
    {"xx space is no xx", 1, "h AAA", DATA_NOT, 0, 0},
    {"xx last line of 3 bytes", 1, "1MK7X", DATA_FITS, 3, 4},
    {"xx last line cut short", 1, "1MK", DATA_SHORT, 3, 2},
    {"xx trailing blanks are left out", 1, "1MK7X  ", DATA_FITS, 3, 4},
    {"xx cut line", 1, "END -- CUT HERE -- cut here", DATA_NOT, 0, 0},
    {"xx grave accent is no xx", 1, "1MK7`", DATA_NOT, 0, 0},
};

TEST(DataLine, JudgesEachLineWithEveryLineEnd) {
  for (const line_case &c : CASES) {
    for (const char *eol : {"\r\n", "\r", "\n", ""}) {
      SCOPED_TRACE(std::string(c.what) + " / line end " + std::to_string(std::string(eol).size()));
      const std::string line = c.text + eol;
      const data_line_shape shape =
          data_line(reinterpret_cast<const unsigned char *>(line.data()),
                    static_cast<int>(line.size()), c.xx);
      EXPECT_EQ(shape.fit, c.fit);
      if (c.fit == DATA_NOT) continue;
      EXPECT_EQ(shape.count, c.count);
      EXPECT_EQ(shape.chars, c.chars);
    }
  }
}

TEST(DataLine, TellsGraveAccentsInUuOnly) {
  const auto grave = [](const std::string &line, std::int16_t xx) {
    return data_line(reinterpret_cast<const unsigned char *>(line.data()),
                     static_cast<int>(line.size()), xx)
        .grave;
  };
  EXPECT_TRUE(grave("`\r\n", 0));
  EXPECT_TRUE(grave("!4,``\r\n", 0));
  EXPECT_FALSE(grave("!4,  \r\n", 0));
  EXPECT_FALSE(grave("1MK7X\r\n", 1));
}

TEST(DataLine, CharactersNeededAndAllowed) {
  // Counts 0 to 5, and the full line of 45 bytes.
  const int needed[] = {0, 2, 3, 4, 6, 7};
  const int allowed[] = {1, 5, 5, 5, 9, 9};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(data_chars_needed(n), needed[n]) << n;
    EXPECT_EQ(data_chars_allowed(n), allowed[n]) << n;
  }
  EXPECT_EQ(data_chars_needed(45), 60);
  EXPECT_EQ(data_chars_allowed(45), 61);
}

TEST(DataLine, XxValuesAreTheAlphabetPlaces) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(xx_value(static_cast<unsigned char>(xx_alphabet[v])), v);
  for (int c : {32, 96, 42, 61, 0, 13, 0xE8}) EXPECT_EQ(xx_value(static_cast<unsigned char>(c)), -1) << c;
}

// The quick tests of stripped full uu lines agree with the whole rule: a
// line short of a full line's 60 characters, with no blank left at its end,
// is taken for data (its missing places as 0) exactly when the quick test
// says so; the header-shaped ones are those the rule leaves out for looking
// like a header.
TEST(DataLine, QuickTestsOfStrippedLinesAgreeWithTheRule) {
  const std::string a59(59, 'A');
  const char *const ends[] = {"\r\n", "\n", "\r"};
  // Each line as count character and characters, put together by append:
  // "M" + std::string(...) sets off a false warning in g++ 12.
  const auto line_of = [](char count, const std::string &chars) {
    std::string body(1, count);
    body += chars;
    return body;
  };
  const std::string bodies[] = {
      line_of('M', "!"),
      line_of('M', std::string(30, '#')),
      line_of('M', a59),
      line_of('M', std::string(58, 'A') + "`"),
      line_of('M', std::string(40, 'A') + "a" + std::string(10, 'A')),
      line_of('M', std::string(40, 'A') + "\x7f"),
      line_of('M', std::string(40, 'A') + "\t"),
      line_of('M', std::string(40, 'A') + " "),
      "MIME-VERSION: 1.0",
      line_of('M', "X: B" + std::string(25, 'A')),
      line_of('M', "X: B" + std::string(24, 'A')),
      line_of('M', "X: B" + std::string(54, 'A')),
      line_of('M', "M-9: " + std::string(40, '0')),
      line_of('N', a59),
      "M",
  };

  for (const std::string &body : bodies) {
    for (const char *end : ends) {
      const std::string line = body + end;
      SCOPED_TRACE(line);
      const auto *text = reinterpret_cast<const unsigned char *>(line.data());
      const int len = static_cast<int>(line.size());
      const data_line_shape shape = data_line(text, len, 0);
      const bool short_full = shape.count == FULL_LINE_COUNT && shape.fit == DATA_SHORT &&
                              shape.blanks == 0 && shape.chars >= 1;
      EXPECT_EQ(is_stripped_full_uu_line(text, len), short_full && takes_as_data(text, len, shape, 0, false));
      EXPECT_EQ(is_header_shaped_stripped_line(text, len),
                short_full && !shape.grave && is_header_line(text, len) &&
                    shape.chars >= DAMAGE_MIN_CHARS_BEFORE_DATA);
    }
  }
}

}  // namespace
