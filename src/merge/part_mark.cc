// Part marks, read off single lines of a piece's headers and leading text.
#include "merge/part_mark.h"

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
bool is_letter(unsigned char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The bytes at p match word (lower case) in either case.
bool matches(const unsigned char *p, const unsigned char *end, const char *word) {
  for (; *word != 0; ++p, ++word)
    if (p == end || lower(*p) != static_cast<unsigned char>(*word)) return false;
  return true;
}

// Reads the number at *p, leading zeros allowed, and moves *p past it; false
// when no digit stands there or the number is out of range.
bool take_number(const unsigned char **p, const unsigned char *end, std::uint16_t *value) {
  const unsigned char *at = *p;
  unsigned long v = 0;
  while (at != end && is_digit(*at)) {
    v = v * 10 + (*at - '0');
    if (v > 0xFFFF) return false;
    ++at;
  }
  if (at == *p) return false;
  *p = at;
  *value = static_cast<std::uint16_t>(v);
  return true;
}

bool plausible(std::uint16_t k, std::uint16_t n) { return k >= 1 && k <= n; }

// "k/n" between open and close at p; on a match fills k and n.
bool bracketed_at(const unsigned char *p, const unsigned char *end, unsigned char open,
                  unsigned char close, std::uint16_t *k, std::uint16_t *n) {
  if (*p != open) return false;
  ++p;
  std::uint16_t a, b;
  if (!take_number(&p, end, &a) || p == end || *p != '/') return false;
  ++p;
  if (!take_number(&p, end, &b) || p == end || *p != close) return false;
  if (!plausible(a, b)) return false;
  *k = a;
  *n = b;
  return true;
}

// "part k of n" at p, not inside a longer word.
bool part_of_at(const unsigned char *line, const unsigned char *p, const unsigned char *end,
                std::uint16_t *k, std::uint16_t *n) {
  if ((p != line && is_letter(p[-1])) || !matches(p, end, "part")) return false;
  p += 4;
  if (p == end || !is_blank(*p)) return false;
  while (p != end && is_blank(*p)) ++p;
  std::uint16_t a, b;
  if (!take_number(&p, end, &a) || p == end || !is_blank(*p)) return false;
  while (p != end && is_blank(*p)) ++p;
  if (!matches(p, end, "of")) return false;
  p += 2;
  if (p == end || !is_blank(*p)) return false;
  while (p != end && is_blank(*p)) ++p;
  if (!take_number(&p, end, &b) || !plausible(a, b)) return false;
  *k = a;
  *n = b;
  return true;
}

}  // namespace

void note_part_mark(const unsigned char *line, int len, part_mark *mark) {
  if (mark->from_subject) return;
  const unsigned char *const end = line + len;
  const bool subject = matches(line, end, "subject:");
  if (!subject && mark->k != 0) return;
  // By rank: 3 "(k/n)", 2 "[k/n]", 1 "part k of n"; the last of the best rank.
  int best = 0;
  std::uint16_t k = 0, n = 0;
  for (const unsigned char *p = line; p != end; ++p) {
    std::uint16_t a, b;
    int rank = 0;
    if (subject && bracketed_at(p, end, '(', ')', &a, &b)) rank = 3;
    else if (subject && bracketed_at(p, end, '[', ']', &a, &b)) rank = 2;
    else if (part_of_at(line, p, end, &a, &b)) rank = 1;
    if (rank == 0 || rank < best) continue;
    best = rank;
    k = a;
    n = b;
    // Outside a Subject: the first "part k of n" of the line counts.
    if (!subject) break;
  }
  if (best == 0) return;
  mark->k = k;
  mark->n = n;
  mark->from_subject = subject;
}
