// Which part of how many an article says it is, read off its headers and the
// text in front of its data: its part mark. A Subject: header carries one in
// "(k/n)", "(k of n)", "[k/n]", "[k of n]", "part k/n", "part k of n", or
// "k of n" at its very end; the text around it only in "part k/n" and
// "part k of n". A Subject folded over several lines is read as one.
//
// part_mark_reader takes an article's lines one at a time, as the merger and
// the locator meet them; article_mark reads a whole block of headers at
// once; article_order follows the articles of one file as a decoder passes
// over their lines, and says whether their marks came in order.
#ifndef QUILTA_FORMAT_PART_MARK_H_
#define QUILTA_FORMAT_PART_MARK_H_

#include <cstdint>

struct part_mark {
  std::uint16_t k = 0;        // the part, from 1; 0 while the article said nothing
  std::uint16_t n = 0;        // the parts in all
  bool from_subject = false;  // taken from a Subject: header
};

// What lines a reader takes in. one_article: the headers and text of one
// article, whose Subject: and text give marks. last_subject: the lines of
// several articles one after the other, whose text may be anything: only
// Subject: lines give marks, and the last one counts, with a mark or
// without, as the header of the article at hand.
enum class mark_source { one_article, last_subject };

// Bytes of one Subject:, its folded lines joined, that are searched for its
// mark; the rest of a longer one is passed over.
constexpr int SUBJECT_MAX = 1024;

// The mark of an article, from its lines in the order they stand.
// Precedence (one_article): a Subject's mark wins over every other, so the
// first Subject with a mark stands. In it "(k/n)" and "(k of n)" win over
// "[k/n]" and "[k of n]" (which commonly number the files of a set), those
// over "part k/n" and "part k of n", and those over "k of n" at its end; of
// several of the best rank the last counts. In the text only "part k/n" and
// "part k of n" count, the first met. Letters match in either case, blanks
// are spaces and tabs, numbers may carry leading zeros, and only
// 1 <= k <= n makes a mark.
class part_mark_reader {
 public:
  explicit part_mark_reader(mark_source source = mark_source::one_article)
      : source_(source) {}

  // Notes one line, the len bytes at line, its line end included or not. A
  // line that begins with a blank continues the Subject: in front of it.
  void line(const unsigned char *line, int len);
  // Notes a line that carries no mark whatever it holds (one that can be
  // data): it ends a Subject: in front of it.
  void skip_line();
  // Notes every line of the len bytes at text, lines ended by CR, LF or
  // CR LF.
  void lines(const unsigned char *text, int len);
  // The mark of the lines so far, a Subject: still open counted as ended.
  part_mark mark() const;
  // True when a Subject: line was among them, with a mark or without.
  bool saw_subject() const { return saw_subject_; }
  // Forgets every line noted, for the next article.
  void reset() {
    mark_ = part_mark{};
    saw_subject_ = in_subject_ = subject_cut_ = false;
    subject_len_ = 0;
  }

 private:
  void end_subject();

  mark_source source_;
  part_mark mark_;                 // the mark of the lines up to the open Subject:
  bool saw_subject_ = false;
  bool in_subject_ = false;        // the last line was a Subject: or its fold
  bool subject_cut_ = false;       // it ran past SUBJECT_MAX
  int subject_len_ = 0;            // bytes held in subject_
  unsigned char subject_[SUBJECT_MAX];
};

// The mark of an article's headers and the text in front of its data: the
// len bytes at text, lines ended by CR, LF or CR LF, folded lines read as
// part of the header above them.
part_mark article_mark(const unsigned char *text, int len,
                       mark_source source = mark_source::one_article);

// The part marks of the articles that one file holds one after the other
// (a mailbox of the parts of a posting), in the order their data come. An
// article begins with its Subject:, and only Subject: lines give marks.
// Where any article whose data are decoded carries a mark, they all must:
// the first article with data is marked 1, each next one k + 1 of the same
// n, and the last one n. Articles without data (a reply, a note) may carry
// anything.
class article_order {
 public:
  // Where the first article's headers are noted (the locator reads them).
  part_mark_reader *headers() { return &reader_; }
  // Notes a line that gives no data: headers, text.
  void text_line(const unsigned char *line, int len);
  // Notes that a line of the encoded data came (a data line or the end
  // line): it belongs to the article whose Subject: came last.
  void data_line() {
    if (reader_.saw_subject() || !data_seen_) next_article();
  }
  // True when the data came in the order the marks give, all n of them, or
  // no article with data carried a mark.
  bool in_order() const { return !broken_ && last_k_ == n_; }

 private:
  void next_article();

  part_mark_reader reader_{mark_source::last_subject};  // the lines since the last data
  bool data_seen_ = false;  // some data came
  bool unmarked_ = false;   // data came in an article without a mark
  bool broken_ = false;     // data came out of order, or marked and unmarked mixed
  std::uint16_t last_k_ = 0;  // the mark of the article whose data came last
  std::uint16_t n_ = 0;       // the parts in all, as the first mark gave them
};

#endif  // QUILTA_FORMAT_PART_MARK_H_
