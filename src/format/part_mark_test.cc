// Part marks: the forms read and how they rank, how the lines of an article
// (folded Subject: lines among them) add up to one mark, and the order check
// over the articles of one file.
#include "format/part_mark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

struct mark_case {
  const char *what;
  std::vector<std::string> lines;  // an article's lines in front of its data
  int k, n;                        // the mark they give; 0, 0 for none
};

TEST(PartMark, TheLinesOfAnArticleGiveOneMark) {
  const mark_case cases[] = {
      {"(k/n) in a Subject", {"Subject: pic.gif (2/3)"}, 2, 3},
      {"[k/n] in a Subject", {"Subject: [2/3] pic.gif"}, 2, 3},
      {"(k of n) in a Subject", {"Subject: pic.gif (2 of 3)"}, 2, 3},
      {"[k of n] in a Subject, blanks and capitals", {"Subject: [2\tOF  3] pic.gif"}, 2, 3},
      {"part k/n in a Subject", {"Subject: pic.gif part 2/3"}, 2, 3},
      {"part k of n in a Subject", {"Subject: pic.gif - part 2 of 3"}, 2, 3},
      {"k of n at the end of a Subject", {"Subject: pic.gif - 2 of 3 \t\r\n"}, 2, 3},
      {"leading zeros", {"Subject: pic.gif (002/010)"}, 2, 10},
      {"Subject in another case", {"SUBJECT: pic.gif (2/3)\r\n"}, 2, 3},
      {"(k/n) wins over a set's [k/n]", {"Subject: [01/10] pic.gif (2/3)"}, 2, 3},
      {"(k of n) wins over a set's [k of n]", {"Subject: [1 of 10] pic.gif (2 of 3)"}, 2, 3},
      {"[k of n] wins over part k/n", {"Subject: part 1/5 [2 of 3]"}, 2, 3},
      {"part k/n wins over k of n at the end", {"Subject: part 2/3 - 1 of 5"}, 2, 3},
      {"the last (k/n) of a Subject", {"Subject: Re: (1/2) pic.gif (3/4)"}, 3, 4},
      {"part k of n in the text", {"From: a", "", "This is Part 002 of 004."}, 2, 4},
      {"part k/n in the text", {"From: a", "", "This is part 2/4."}, 2, 4},
      {"part k of n in capitals, tabs between", {"PART\t2 OF\t3"}, 2, 3},
      {"the first part k of n", {"part 2 of 3", "part 1 of 5"}, 2, 3},
      {"a Subject wins over the text", {"part 1 of 5", "Subject: pic.gif (2/3)"}, 2, 3},
      {"the first Subject with a mark stands",
       {"Subject: pic.gif (2/3)", "Subject: other (1/4)"}, 2, 3},
      {"a Subject without a mark leaves the text's", {"part 2 of 3", "Subject: pic.gif"}, 2, 3},
      {"the mark on a folded line", {"Subject: a long name for pic.gif\r\n", " (2/3)\r\n"}, 2, 3},
      {"folded by a tab, k of n at the end", {"Subject: pic.gif -", "\t2 of 3"}, 2, 3},
      {"folded twice, the last fold ends it", {"Subject: x", " pic.gif", " 2 of 3"}, 2, 3},
      {"a fold outranks its first line", {"Subject: [1/9] x", " (2/3)"}, 2, 3},
      {"k of n at the end of the first line only is none once folded",
       {"Subject: pic 2 of 3", " more text"}, 0, 0},
      {"a fold after an empty line is text", {"Subject: pic.gif", "", " (2/3)"}, 0, 0},
      {"a fold behind another header is text", {"Subject: pic.gif", "From: a", " (2/3)"}, 0, 0},
      {"(k/n) outside a Subject is none", {"From: a (2/3)"}, 0, 0},
      {"[k of n] outside a Subject is none", {"Keywords: [2 of 3]"}, 0, 0},
      {"k of n at the end outside a Subject is none", {"this is 2 of 3"}, 0, 0},
      {"k of n not at the end is none", {"Subject: 2 of 3 pic.gif"}, 0, 0},
      {"k of n inside a word or number is none", {"Subject: pic x2 of 3"}, 0, 0},
      {"k above n is none", {"Subject: party (12/5)"}, 0, 0},
      {"k of 0 is none", {"Subject: pic.gif (0/3)"}, 0, 0},
      {"inside a word is none", {"a counterpart 2 of 3"}, 0, 0},
      {"unfinished forms are none",
       {"Subject: (2/3 [2/ 3] (2/3] part 2 of (2 of3) [2 of 3 part2/3 2 of", "part of 3"}, 0, 0},
      {"numbers out of range are none", {"Subject: (1/99999)"}, 0, 0},
  };
  for (const mark_case &c : cases) {
    SCOPED_TRACE(c.what);
    part_mark_reader reader;
    for (const std::string &line : c.lines) reader.line(bytes(line), static_cast<int>(line.size()));
    EXPECT_EQ(reader.mark().k, c.k);
    EXPECT_EQ(reader.mark().n, c.n);
  }
}

// Reading the lines one at a time and reading them as one block of headers
// agree, whatever ends the lines; a fold is joined across each of them.
TEST(PartMark, ABlockOfHeadersGivesTheMarkItsLinesGive) {
  for (const char *end : {"\r\n", "\n", "\r"}) {
    const std::string e = end;
    SCOPED_TRACE(e == "\n" ? "LF" : e == "\r" ? "CR" : "CR LF");
    const std::string headers =
        "From: a" + e + "Subject: pic.gif" + e + " (2/3)" + e + e + "part 1 of 5" + e;
    part_mark m = article_mark(bytes(headers), static_cast<int>(headers.size()));
    EXPECT_EQ(m.k, 2);
    EXPECT_EQ(m.n, 3);
    EXPECT_TRUE(m.from_subject);
    // Without its last line end, and with the fold's mark cut off.
    const std::string text_only = "From: a" + e + "Subject: pic.gif" + e + e + "part 1 of 5";
    m = article_mark(bytes(text_only), static_cast<int>(text_only.size()));
    EXPECT_EQ(m.k, 1);
    EXPECT_EQ(m.n, 5);
    EXPECT_FALSE(m.from_subject);
  }
}

// A line that can be data ends a Subject: in front of it, so that a blank
// line behind it is no fold; a Subject: of more than SUBJECT_MAX bytes is
// read up to there, with no end to find "k of n" at.
TEST(PartMark, ASubjectEndsAtALineWithoutMarksAndAtItsSize) {
  part_mark_reader reader;
  const std::string subject = "Subject: pic.gif", fold = " (2/3)";
  reader.line(bytes(subject), static_cast<int>(subject.size()));
  reader.skip_line();
  reader.line(bytes(fold), static_cast<int>(fold.size()));
  EXPECT_EQ(reader.mark().k, 0);

  const std::string fill(SUBJECT_MAX, 'x');
  for (const char *tail : {" (2/3)", " 2 of 3"}) {
    SCOPED_TRACE(tail);
    part_mark_reader long_one;
    const std::string first = "Subject: (1/3) " + fill.substr(0, SUBJECT_MAX - 20);
    const std::string rest = " " + fill + tail;
    long_one.line(bytes(first), static_cast<int>(first.size()));
    long_one.line(bytes(rest), static_cast<int>(rest.size()));
    EXPECT_EQ(long_one.mark().k, 1);
  }
}

// Over the lines of several articles only Subject: lines count, and the
// last one, with a mark or without, is the article's.
TEST(PartMark, OverSeveralArticlesTheLastSubjectCounts) {
  const mark_case cases[] = {
      {"the last Subject's mark", {"Subject: a (1/3)", "Subject: a (2/3)"}, 2, 3},
      {"a last Subject without one", {"Subject: a (1/3)", "Subject: Re: thanks"}, 0, 0},
      {"the text gives none", {"From: a", "part 2 of 3", "this is part 2/3"}, 0, 0},
      {"a fold", {"Subject: a", "\t[2 of 3]"}, 2, 3},
  };
  for (const mark_case &c : cases) {
    SCOPED_TRACE(c.what);
    part_mark_reader reader(mark_source::last_subject);
    for (const std::string &line : c.lines) reader.line(bytes(line), static_cast<int>(line.size()));
    EXPECT_EQ(reader.mark().k, c.k);
    EXPECT_EQ(reader.mark().n, c.n);
  }
}

struct order_case {
  const char *what;
  // Lines passed over, and "=" where a data line comes.
  std::vector<std::string> events;
  bool in_order;
};

TEST(PartMark, TheArticlesOfAFileComeInTheOrderOfTheirMarks) {
  const order_case cases[] = {
      {"in order",
       {"Subject: x (1/3)", "=", "=", "Subject: x (2/3)", "=", "Subject: x (3/3)", "="}, true},
      {"no marks at all", {"Subject: x", "=", "Subject: y", "=", "="}, true},
      {"no headers at all", {"=", "some text", "="}, true},
      {"a single part", {"Subject: x [1 of 1]", "=", "="}, true},
      {"folded Subjects", {"Subject: x", " (1/2)", "=", "Subject: x", " (2/2)", "="}, true},
      {"a reply without data between",
       {"Subject: x (1/2)", "=", "Subject: Re: x (1/2)", "thanks", "Subject: x (2/2)", "="}, true},
      {"text inside an article",
       {"Subject: x (1/2)", "=", "-- cut --", "=", "Subject: x (2/2)", "="}, true},
      {"two swapped",
       {"Subject: x (1/3)", "=", "Subject: x (3/3)", "=", "Subject: x (2/3)", "="}, false},
      {"the first missing", {"Subject: x (2/3)", "=", "Subject: x (3/3)", "="}, false},
      {"one missing in the middle", {"Subject: x (1/3)", "=", "Subject: x (3/3)", "="}, false},
      {"the last missing", {"Subject: x (1/3)", "=", "Subject: x (2/3)", "="}, false},
      {"one twice",
       {"Subject: x (1/2)", "=", "Subject: x (1/2)", "=", "Subject: x (2/2)", "="}, false},
      {"the counts disagree",
       {"Subject: x (1/2)", "=", "Subject: x (2/3)", "=", "Subject: x (3/3)", "="}, false},
      {"an unmarked article with data among marked ones",
       {"Subject: x (1/2)", "=", "Subject: other", "=", "Subject: x (2/2)", "="}, false},
      {"marked data behind unmarked data", {"=", "Subject: x (1/1)", "="}, false},
      {"a mark in the text alone is none",
       {"Subject: x", "part 1 of 2", "=", "part 2 of 2", "="}, true},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.what);
    article_order order;
    for (const std::string &e : c.events) {
      if (e == "=") order.data_line();
      else order.text_line(bytes(e), static_cast<int>(e.size()));
    }
    EXPECT_EQ(order.in_order(), c.in_order);
  }
}

// The first article's headers, as the locator notes them, count as the
// lines in front of its data.
TEST(PartMark, TheFirstArticlesHeadersComeThroughTheReader) {
  article_order order;
  const std::string headers = "From: a\r\nSubject: x\r\n (1/2)\r\n\r\npart 2 of 2\r\n";
  order.headers()->lines(bytes(headers), static_cast<int>(headers.size()));
  order.data_line();
  const std::string second = "Subject: x (2/2)";
  order.text_line(bytes(second), static_cast<int>(second.size()));
  order.data_line();
  EXPECT_TRUE(order.in_order());
}

}  // namespace
