// Part marks: the forms, how the lines of an article add up to one mark, and
// the order of the marks of the articles in one file.
#include "format/part_mark.h"

#include <cstring>

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
bool is_letter(unsigned char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// The bytes at p match word (lower case) in either case.
bool matches(const unsigned char *p, const unsigned char *end, const char *word) {
  for (; *word != 0; ++p, ++word)
    if (p == end || lower(*p) != static_cast<unsigned char>(*word)) return false;
  return true;
}

bool is_subject(const unsigned char *line, const unsigned char *end) {
  return matches(line, end, "subject:");
}

// Moves *p past one or more blanks; false when none stands there.
bool skip_blanks(const unsigned char **p, const unsigned char *end) {
  const unsigned char *at = *p;
  while (at != end && is_blank(*at)) ++at;
  if (at == *p) return false;
  *p = at;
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

// " of n" at *p, blanks on both sides of "of"; moves *p past it.
bool take_of_count(const unsigned char **p, const unsigned char *end, std::uint16_t *n) {
  const unsigned char *at = *p;
  if (!skip_blanks(&at, end) || !matches(at, end, "of")) return false;
  at += 2;
  if (!skip_blanks(&at, end) || !take_number(&at, end, n)) return false;
  *p = at;
  return true;
}

// "/n" or " of n" at *p; moves *p past it.
bool take_count(const unsigned char **p, const unsigned char *end, std::uint16_t *n) {
  if (*p == end || **p != '/') return take_of_count(p, end, n);
  const unsigned char *at = *p + 1;
  if (!take_number(&at, end, n)) return false;
  *p = at;
  return true;
}

bool plausible(std::uint16_t k, std::uint16_t n) { return k >= 1 && k <= n; }

// "k/n" or "k of n" between open and close at p.
bool bracketed_at(const unsigned char *p, const unsigned char *end, unsigned char open,
                  unsigned char close, std::uint16_t *k, std::uint16_t *n) {
  if (*p != open) return false;
  ++p;
  return take_number(&p, end, k) && take_count(&p, end, n) && p != end && *p == close &&
         plausible(*k, *n);
}

// "part k/n" or "part k of n" at p, not inside a longer word.
bool part_at(const unsigned char *text, const unsigned char *p, const unsigned char *end,
             std::uint16_t *k, std::uint16_t *n) {
  if ((p != text && is_letter(p[-1])) || !matches(p, end, "part")) return false;
  p += 4;
  return skip_blanks(&p, end) && take_number(&p, end, k) && take_count(&p, end, n) &&
         plausible(*k, *n);
}

// "k of n" at p with nothing but blanks behind it, not inside a longer word
// or number.
bool of_at_end(const unsigned char *text, const unsigned char *p, const unsigned char *end,
               std::uint16_t *k, std::uint16_t *n) {
  if (p != text && (is_letter(p[-1]) || is_digit(p[-1]))) return false;
  if (!take_number(&p, end, k) || !take_of_count(&p, end, n)) return false;
  while (p != end && is_blank(*p)) ++p;
  return p == end && plausible(*k, *n);
}

// The mark of a Subject:, its folds joined: the len bytes at text, no line
// end among them. A Subject cut short has no end to find "k of n" at.
bool subject_mark(const unsigned char *text, int len, bool cut, part_mark *mark) {
  const unsigned char *const end = text + len;
  // By rank: 4 "(k/n)", 3 "[k/n]", 2 "part k/n", 1 "k of n" at the end;
  // the last of the best rank.
  int best = 0;
  std::uint16_t k = 0, n = 0;
  for (const unsigned char *p = text; p != end; ++p) {
    std::uint16_t a = 0, b = 0;
    int rank = 0;
    if (bracketed_at(p, end, '(', ')', &a, &b)) rank = 4;
    else if (bracketed_at(p, end, '[', ']', &a, &b)) rank = 3;
    else if (part_at(text, p, end, &a, &b)) rank = 2;
    else if (!cut && of_at_end(text, p, end, &a, &b)) rank = 1;
    if (rank == 0 || rank < best) continue;
    best = rank;
    k = a;
    n = b;
  }
  if (best == 0) return false;
  *mark = part_mark{k, n, true};
  return true;
}

// The first "part k/n" or "part k of n" of a text line.
bool text_mark(const unsigned char *text, int len, part_mark *mark) {
  const unsigned char *const end = text + len;
  for (const unsigned char *p = text; p != end; ++p) {
    std::uint16_t a = 0, b = 0;
    if (part_at(text, p, end, &a, &b)) {
      *mark = part_mark{a, b, false};
      return true;
    }
  }
  return false;
}

}  // namespace

void part_mark_reader::line(const unsigned char *line, int len) {
  while (len > 0 && is_line_end(line[len - 1])) --len;
  if (in_subject_ && len > 0 && is_blank(line[0])) {
    // A fold: the line goes on the Subject, its blanks with it.
    const int room = SUBJECT_MAX - subject_len_;
    const int take = len < room ? len : room;
    std::memcpy(subject_ + subject_len_, line, static_cast<std::size_t>(take));
    subject_len_ += take;
    if (take < len) subject_cut_ = true;
    return;
  }
  end_subject();
  const unsigned char *const end = line + len;
  if (is_subject(line, end)) {
    saw_subject_ = true;
    if (source_ == mark_source::last_subject) mark_ = part_mark{};
    else if (mark_.from_subject) return;
    in_subject_ = true;
    const int take = len < SUBJECT_MAX ? len : SUBJECT_MAX;
    std::memcpy(subject_, line, static_cast<std::size_t>(take));
    subject_len_ = take;
    subject_cut_ = take < len;
    return;
  }
  if (source_ == mark_source::one_article && mark_.k == 0) text_mark(line, len, &mark_);
}

void part_mark_reader::skip_line() { end_subject(); }

void part_mark_reader::lines(const unsigned char *text, int len) {
  const unsigned char *const end = text + len;
  const unsigned char *start = text;
  for (const unsigned char *p = text; p != end; ++p) {
    if (!is_line_end(*p)) continue;
    // CR LF ends one line, not two.
    if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
    line(start, static_cast<int>(p + 1 - start));
    start = p + 1;
  }
  if (start != end) line(start, static_cast<int>(end - start));
}

part_mark part_mark_reader::mark() const {
  part_mark m;
  if (in_subject_ && subject_mark(subject_, subject_len_, subject_cut_, &m)) return m;
  return mark_;
}

void part_mark_reader::end_subject() {
  if (!in_subject_) return;
  mark_ = mark();
  in_subject_ = false;
}

part_mark article_mark(const unsigned char *text, int len, mark_source source) {
  part_mark_reader reader(source);
  reader.lines(text, len);
  return reader.mark();
}

void article_order::text_line(const unsigned char *line, int len) { reader_.line(line, len); }

void article_order::next_article() {
  const part_mark m = reader_.mark();
  reader_.reset();
  data_seen_ = true;
  if (m.k == 0) {
    unmarked_ = true;
    if (n_ != 0) broken_ = true;
    return;
  }
  if (unmarked_ || m.k != last_k_ + 1 || (n_ != 0 && m.n != n_)) broken_ = true;
  last_k_ = m.k;
  n_ = m.n;
}
