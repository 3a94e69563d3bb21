// What a line of base64 data looks like, and which lines of a stream are
// its data: characters of the 64 of the alphabet, four to a group of three
// bytes, the last group of the file padded with '=', and the line "====" at
// the end. The decoder and the merger judge lines by this one rule, so that
// text around the data never reaches the output and a damaged line fails
// the run instead of vanishing.
#ifndef QUILTA_FORMAT_BASE64_LINE_H_
#define QUILTA_FORMAT_BASE64_LINE_H_

#include <cstdint>

// The 64 characters of base64 data, by value.
constexpr const char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The most characters a base64 line may have: more than any encoder writes
// (60, 64 or 76). A line of more is no base64 line.
constexpr int BASE64_MAX_CHARS = 252;
// The line buffer the decoder reads base64 lines with: a line the reader
// cut (it keeps line_size - 2 bytes and the line end) shows one character
// more than BASE64_MAX_CHARS, so a cut line is never taken for a whole one.
constexpr int BASE64_LINE_SIZE = BASE64_MAX_CHARS + 3;

// The value of base64 character c, or -1 when c is not one ('=' is not).
int base64_value(unsigned char c);

// What a line is to base64 data.
enum base64_kind : int {
  B64_EMPTY,   // nothing but blanks before the line end
  B64_TEXT,    // no base64 line: another character, a group cut short, '=' inside
  B64_LINE,    // whole groups of the alphabet, no padding
  B64_PADDED,  // whole groups, the last one padded: "xx==" or "xxx="
  B64_END,     // "====", the end of the data
};

struct base64_line_shape {
  base64_kind kind;
  int chars;      // characters, the line end and trailing blanks left out
  int alpha_run;  // the longest run of characters of the alphabet among them
};

// A line that ends a run right behind its data is damage, not text, when
// it holds this many characters of the alphabet in a row and is no mail
// header, or, with no empty line between, when it holds characters of the
// alphabet alone: a data line that a mailer cut short, made two, joined
// with the next or put a foreign character in. So is such a line with data
// right behind it. Text and signatures hold blanks and punctuation; at the
// end or the start of a piece such a line would otherwise vanish, its bytes
// lost, since the next piece's data go on with the run.
constexpr int BASE64_DAMAGE_RUN = 20;

// Judges the len bytes at line (with its line end, CR, LF or both, as the
// line reader stores it). Spaces and tabs at the end are left out first: a
// mailer may add them.
base64_line_shape base64_line(const unsigned char *line, int len);

// Whether all n bytes at text are characters of the alphabet ('=' is not),
// sixteen at a time in the compiler's own vectors, the last step
// overlapping the one before; reads no byte outside them. The check of
// nearly every line a merge copies. Benchmark before you change this.
bool base64_chars_ok(const unsigned char *text, int n);

// What base64_run makes of a line.
enum base64_verdict : int {
  B64_PASS,       // an empty line: passed over wherever it stands
  B64_NO_DATA,    // text around the data: passed over
  B64_DATA,       // a line of the run: its bytes go out now
  B64_HOLD,       // a possible last line: keep it; the next line decides
  B64_DATA_END,   // the line held was the last one and this is "====": its
                  // bytes go out, and the data are whole
  B64_DATA_DONE,  // "====" with nothing held: the data are whole
  B64_BROKEN,     // damage: the run fails
};

struct base64_step {
  base64_verdict verdict;
  bool held_was_text;  // the line held was no data after all: it is dropped
                       // (as text) before this line's verdict counts
};

// Which lines of a stream are the data, line by line, in the order they
// stand after the begin line:
// - The run's lines all have the length of its first line, which sets it.
//   A line of that length gives its bytes at once.
// - A shorter line, or one that is padded, can only be the last line: it is
//   one when "====" comes next. A padded line that is not followed by it is
//   damage (padding stands in the file's last group only); a shorter one
//   that is not is no data, as a short word of a signature is.
// - Empty lines are passed over wherever they stand: a mailer adds them.
// - Any other line is no data and breaks the run; the first one right
//   behind the data is damage when it is shaped like data (see
//   BASE64_DAMAGE_RUN), and so is a held short line that turns out no
//   data, and so is one that data follow right behind (no empty line
//   between): a first data line cut short. A word of the alphabet alone
//   right next to the data is taken for such a line: the safe way. Data
//   after a break (a
//   line of the run, the last line, or "====") are damage unless a mail
//   header stood in the break: a line between two lines of the run, or
//   several lines a reflow made of one, would otherwise lose its bytes. A
//   header starts a new article of a mailbox, or a new piece, whose data go
//   on with the run. The begin line counts as a line of the run, so that
//   text right behind it is damage once data follow.
// A whole line lost cannot be seen: base64 carries no count or checksum.
// Benchmark before you change this: it runs once per line that is not
// decoded by the fast loops.
class base64_run {
 public:
  // Judges the next line, of the shape given; header: it is shaped like a
  // mail header (is_header_line).
  base64_step judge(const base64_line_shape &shape, bool header);
  // A new piece begins. Its data begin at its first line of the run's
  // length, or at "====", or at a shorter or padded line with "====" right
  // behind it: the lines in front (its headers) are no data and leave the
  // line held alone. A short line held from the piece before can then only
  // be the file's last line: anything but "====" shows it damaged.
  void new_piece();
  // Lines of the run that a fast loop took without judging them, while
  // plain(): they are data, as judge would have found them.
  void took_lines() { after_data_ = next_to_data_ = true; }
  // True while a line of run_chars() characters is simply the run's next
  // line, with nothing held and no break behind: the fast loops' case.
  bool plain() const { return run_chars_ != 0 && !broken_ && held_ == HELD_NONE; }
  // The length of the run's lines; 0 before the first.
  int run_chars() const { return run_chars_; }

 private:
  // HELD_LAST: a line that is data only when "====" comes next.
  // HELD_PREAMBLE: a line in front of a piece's data, which starts them
  // when "====" comes next and is text otherwise.
  enum held_kind : int { HELD_NONE, HELD_SHORT, HELD_LAST, HELD_PREAMBLE };

  bool bad_break() const { return broken_ && !header_in_break_; }
  base64_step judge_preamble(const base64_line_shape &shape, bool header, bool shaped_before);

  int run_chars_ = 0;             // characters of the run's lines, 0 before the first
  bool after_data_ = true;        // the last line that was not empty was data (or
                                  // the begin line)
  bool next_to_data_ = true;      // ...with no empty line between
  bool held_after_data_ = false;  // the line held came right behind the data
  bool held_next_to_data_ = false;  // ...with no empty line between
  bool held_shaped_before_ = false;  // a line shaped like damaged data stood right
                                     // in front of the line held
  bool before_text_ = false;      // the line before, no empty line between, was text, no header
  bool before_shaped_ = false;    // the line before, no empty line between, was
                                  // no data but shaped like a damaged data line
  int held_chars_ = 0;            // the characters of the line held
  bool broken_ = false;           // lines that are no data came since the last data line
  bool header_in_break_ = false;  // ...and a mail header among them
  held_kind held_ = HELD_NONE;    // the possible last line held
  bool preamble_ = false;         // in a piece, in front of its data
  bool candidate_ = false;        // ...and the line before could start them, with
                                  // a line held from the piece before
};

#endif  // QUILTA_FORMAT_BASE64_LINE_H_
