// Part marks read off single lines, and how the marks of one piece's lines
// add up: which form counts, which wins, and what is no mark at all.
#include "merge/part_mark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct mark_case {
  const char *what;
  std::vector<std::string> lines;  // a piece's lines in front of its data
  int k, n;                        // the mark they give; 0, 0 for none
};

TEST(PartMark, TheLinesOfAPieceGiveOneMark) {
  const mark_case cases[] = {
      {"(k/n) in a Subject", {"Subject: pic.gif (2/3)"}, 2, 3},
      {"[k/n] in a Subject", {"Subject: [2/3] pic.gif"}, 2, 3},
      {"leading zeros", {"Subject: pic.gif (002/010)"}, 2, 10},
      {"Subject in another case", {"SUBJECT: pic.gif (2/3)\r\n"}, 2, 3},
      {"(k/n) wins over a set's [k/n]", {"Subject: [01/10] pic.gif (2/3)"}, 2, 3},
      {"the last (k/n) of a Subject", {"Subject: Re: (1/2) pic.gif (3/4)"}, 3, 4},
      {"part k of n in a Subject", {"Subject: pic.gif - part 2 of 3"}, 2, 3},
      {"part k of n in the text", {"From: a", "", "This is Part 002 of 004."}, 2, 4},
      {"part k of n in capitals, tabs between", {"PART\t2 OF\t3"}, 2, 3},
      {"the first part k of n", {"part 2 of 3", "part 1 of 5"}, 2, 3},
      {"a Subject wins over the text", {"part 1 of 5", "Subject: pic.gif (2/3)"}, 2, 3},
      {"the first Subject with a mark stands",
       {"Subject: pic.gif (2/3)", "Subject: other (1/4)"}, 2, 3},
      {"a Subject without a mark leaves the text's", {"part 2 of 3", "Subject: pic.gif"}, 2, 3},
      {"(k/n) outside a Subject is none", {"From: a (2/3)"}, 0, 0},
      {"[k/n] outside a Subject is none", {"Keywords: [2/3]"}, 0, 0},
      {"k above n is none", {"Subject: party (12/5)"}, 0, 0},
      {"k of 0 is none", {"Subject: pic.gif (0/3)"}, 0, 0},
      {"inside a word is none", {"a counterpart 2 of 3"}, 0, 0},
      {"unfinished forms are none", {"Subject: (2/3 [2/ 3] (2/3] part 2 of", "part of 3"}, 0, 0},
      {"numbers out of range are none", {"Subject: (1/99999)"}, 0, 0},
  };
  for (const mark_case &c : cases) {
    SCOPED_TRACE(c.what);
    part_mark mark;
    for (const std::string &line : c.lines)
      note_part_mark(reinterpret_cast<const unsigned char *>(line.data()),
                     static_cast<int>(line.size()), &mark);
    EXPECT_EQ(mark.k, c.k);
    EXPECT_EQ(mark.n, c.n);
  }
}

}  // namespace
