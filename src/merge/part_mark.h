// Which part of how many a piece says it is: "(k/n)" or "[k/n]" in its
// Subject: header, or "part k of n" in the text in front of its data.
#ifndef QUILTA_MERGE_PART_MARK_H_
#define QUILTA_MERGE_PART_MARK_H_

#include <cstdint>

struct part_mark {
  std::uint16_t k = 0;        // the part, from 1; 0 while the piece said nothing
  std::uint16_t n = 0;        // the parts in all
  bool from_subject = false;  // taken from a Subject: header
};

// Notes the mark that the len bytes at line (one line, its line end included
// or not) carry. A Subject: header's mark wins over every other, so the
// first Subject: with a mark stands; in it "(k/n)" wins over "[k/n]" (which
// commonly numbers the files of a set) and that over "part k of n", and of
// several the last counts. Elsewhere only "part k of n" counts, the first one
// met. Letters match in either case, numbers may carry leading zeros, and
// only 1 <= k <= n makes a mark.
void note_part_mark(const unsigned char *line, int len, part_mark *mark);

#endif  // QUILTA_MERGE_PART_MARK_H_
