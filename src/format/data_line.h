// What a line of uu or xx data looks like: a count character, then the
// characters of the encoding, as many as the count needs. The merger, the
// locator and the decoders all judge lines by this one rule, so that text
// around the data (signatures, footers, cut lines) never reaches the output.
#ifndef QUILTA_FORMAT_DATA_LINE_H_
#define QUILTA_FORMAT_DATA_LINE_H_

#include <cstdint>
#include <cstring>

// The 64 characters of xx data, by value.
constexpr const char xx_alphabet[] =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Bytes of a full data line. Encoders write every line but the last one
// full, so a data line of fewer bytes is decoded only when it turns out to
// be the last one.
constexpr int FULL_LINE_COUNT = 45;

// How a line's characters measure up to its count.
enum data_fit : int {
  DATA_NOT,    // no data line: empty, or a byte outside the encoding
  DATA_SHORT,  // fewer characters than the count needs
  DATA_FITS,   // between what the count needs and one checksum character more
  DATA_LONG,   // more characters than that
};

struct data_line_shape {
  data_fit fit;
  int count;   // bytes the count character asks for (0 to 63)
  int chars;   // characters after the count character, trailing blanks left out
  int blanks;  // the trailing spaces and tabs that were left out
  bool grave;  // uu only: a grave accent stands among them or as the count
};

// A uu character: space to grave accent (the accent stands for 0).
inline bool is_uu_char(unsigned char c) { return c >= 32 && c <= 96; }

// The value of xx character c, or -1 when c is not one.
int xx_value(unsigned char c);

// The fewest characters a count of n bytes needs: four for each whole group
// of three bytes, and for a last, partial group one more than its bytes.
constexpr int data_chars_needed(int n) { return n / 3 * 4 + (n % 3 != 0 ? n % 3 + 1 : 0); }
// The most a count of n bytes may carry: four for every started group, and
// one checksum character that some encoders add.
constexpr int data_chars_allowed(int n) { return (n + 2) / 3 * 4 + 1; }

// Judges the len bytes at line (with its line end, CR, LF or both, as the
// line reader stores it) as data of the encoding xx selects (1 xx, 0 uu).
// Spaces and tabs at the end, after the count character, are left out first:
// a mailer may add them, and in uu they stand for 0 anyway.
data_line_shape data_line(const unsigned char *line, int len, std::int16_t xx);

// The characters a full line needs.
constexpr int FULL_LINE_CHARS = data_chars_needed(FULL_LINE_COUNT);

namespace data_line_detail {

// Sixteen bytes a step, in the compiler's own vectors (SSE2 on x86-64, NEON
// on aarch64, plain code elsewhere).
using byte16 = unsigned char __attribute__((vector_size(16)));

inline byte16 load16(const unsigned char *at) {
  byte16 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

inline bool any_set(byte16 v) {
  std::uint64_t half[2];
  std::memcpy(half, &v, sizeof half);
  return (half[0] | half[1]) != 0;
}

// The lanes of v that are no character of the encoding: in uu the space to
// the grave accent, in xx '+', '-', the digits and the letters.
inline byte16 foreign_lanes(byte16 v, std::int16_t xx) {
  if (!xx) return reinterpret_cast<byte16>(static_cast<byte16>(v - 32) > 64);
  const byte16 ok = reinterpret_cast<byte16>(static_cast<byte16>(v - '0') < 10) |
                    reinterpret_cast<byte16>(static_cast<byte16>((v | 32) - 'a') < 26) |
                    reinterpret_cast<byte16>(v == '+') | reinterpret_cast<byte16>(v == '-');
  return ~ok;
}

}  // namespace data_line_detail

// Whether any of the chars bytes at text (FULL_LINE_CHARS or one more) is no
// character of the encoding xx selects; sets *grave when (uu) one is a grave
// accent. Reads no byte outside them: four steps of sixteen bytes, the last
// one overlapping the third. The check of nearly every line a merge copies.
// Benchmark before you change this.
inline bool full_line_has_foreign(const unsigned char *text, int chars, std::int16_t xx,
                                  bool *grave) {
  using namespace data_line_detail;
  static_assert(FULL_LINE_CHARS > 48 && FULL_LINE_CHARS + 1 <= 64);
  const byte16 a = load16(text), b = load16(text + 16), c = load16(text + 32),
               d = load16(text + chars - 16);
  const byte16 bad = foreign_lanes(a, xx) | foreign_lanes(b, xx) | foreign_lanes(c, xx) |
                     foreign_lanes(d, xx);
  if (any_set(bad)) return true;
  if (!xx) {
    const byte16 g = reinterpret_cast<byte16>(a == '`') | reinterpret_cast<byte16>(b == '`') |
                     reinterpret_cast<byte16>(c == '`') | reinterpret_cast<byte16>(d == '`');
    if (any_set(g)) *grave = true;
  }
  return false;
}

namespace data_line_detail {

// The characters of a full uu line (count 45) that lost its trailing spaces:
// 1 to 59 of them, all of the encoding and none a grave accent, the last no
// blank; 0 for any other line.
inline int stripped_full_uu_chars(const unsigned char *line, int len) {
  int end = len;
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  const int chars = end - 1;
  if (line[0] != 'M' || chars < 1 || chars >= FULL_LINE_CHARS || line[chars] == ' ') return 0;
  // The missing places as spaces, which are of the encoding.
  unsigned char padded[FULL_LINE_CHARS];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, line + 1, static_cast<std::size_t>(chars));
  bool grave = false;
  return !full_line_has_foreign(padded, FULL_LINE_CHARS, 0, &grave) && !grave ? chars : 0;
}

}  // namespace data_line_detail

// A full data line, as a piece's data must begin: the count of 45 bytes,
// at most the characters such a line may carry, and at least the 60 it
// needs once its own trailing blanks are counted in (in uu a space stands
// for 0, and a line padded with blanks to 80 columns is still one).
// Spaces that a mailer may have taken away are not guessed at.
bool is_full_data_line(const unsigned char *line, int len, std::int16_t xx);

// The end line: "end" alone, trailing spaces and tabs left out. A line
// that goes on with other text ("end of part 1 of 3") is text.
bool is_end_line(const unsigned char *line, int len);

// Nothing but its line end: a mailer's empty line, passed over wherever
// it stands among the data.
bool is_empty_line(const unsigned char *line, int len);

// Blanks alone (spaces and tabs, at least one) before the line end: in uu
// written with spaces the zero-length line, or an empty line that a mailer
// padded.
bool is_blank_line(const unsigned char *line, int len);

// A line shaped like a mail header: a field name of two or more letters,
// digits and '-' that begins with a letter, then ':' and a space. Such a
// line is never taken for a short data line, nor, while shorter than a full
// line, for damage; one that fits a full line stays data all the same.
bool is_header_line(const unsigned char *line, int len);

// Whether a line of this shape is taken for data, in a stream that has or
// has not shown a grave accent in a data line: one that fits its count; in
// uu written with spaces for 0 (no grave accent seen) also one short of it
// with a count up to a full line's, since a mailer may have taken its
// trailing spaces away and the missing places read as 0. A header line is
// never such a short line (unless its own trailing blanks make it fit), nor
// is one that holds a grave accent itself.
bool takes_as_data(const unsigned char *line, int len, const data_line_shape &shape,
                   std::int16_t xx, bool grave_seen);

// Where a line that is no data line stands.
enum text_place : int {
  TEXT_BEFORE_DATA,  // among the headers and text in front of a piece's data
  TEXT_AFTER_BEGIN,  // between the begin line and the first data line
  TEXT_IN_DATA,      // after the data have begun
};

// Tells damaged data from the text that postings carry around their data,
// line by line, as the merger and the decoders see them. A line that is no
// data line of the stream's encoding is damage when it still has the shape
// of one: its count character that of a full line, its characters (trailing
// blanks left out) mostly of the encoding's alphabet (foreign at most one in
// DAMAGE_FOREIGN_SHARE_UU or DAMAGE_FOREIGN_SHARE_XX, or a single one), but
// too long, too short, or holding foreign characters. Where it stands:
// - among a piece's headers and text, such a line must also be at least
//   DAMAGE_MIN_CHARS_BEFORE_DATA characters long, so that a short word in
//   capitals there is text; a shorter one is damage when the first data line
//   comes right behind it, with no empty line between (the first data line
//   was cut);
// - between the begin line and the first data line, where encoders write
//   nothing, a line of that length shaped like data of any count character
//   is damage too (a reflow moved part of a data line there);
// - a line of another count character shaped like data is damage when the
//   zero-length line or the end line comes right behind it (empty lines
//   passed over): the last data line was damaged.
// A line of one character over and over (a separator) is always text.
//
// What passes as text: headers, signatures, cut lines, "--- end of part"
// lines, lines of dashes or underscores, and text in mixed case (lower-case
// letters are no uu characters, and blanks and punctuation no xx ones). A
// text line in capitals that begins with the full line's count character
// ('M' in uu, 'h' in xx) and stands among the data fails the run: the safe
// way.
class damage_watch {
 public:
  // Judges the line, which is no data line of the encoding xx selects;
  // true when it is damage.
  bool is_damage(const unsigned char *line, int len, std::int16_t xx, text_place place);
  // A data line came: the line before the data's end is data.
  void saw_data() { suspect_ = suspect_full_ = false; }
  // A begin line came: it is never the damaged last line.
  void saw_begin() { suspect_ = suspect_full_ = false; }
  // An empty line came (one of blanks): as is_damage judges one.
  void saw_empty() { suspect_full_ = false; }
  // True when the zero-length or the end line that has just come follows a
  // line shaped like damaged data.
  bool damaged_before_end() const { return suspect_; }
  // True when the first data line that has just come follows a line of the
  // full line's count character shaped like damaged data.
  bool damaged_before_data() const { return suspect_full_; }

 private:
  bool suspect_ = false;       // the last line that was not empty was shaped like data
  bool suspect_full_ = false;  // ...and began with the full line's count character
};

// One character in this many of a line shaped like damaged data may be
// foreign to the encoding: a tab put in, an entity's letters, a mangled
// byte. Text in mixed case is mostly lower-case letters, which are foreign
// to uu, so half a line may be; in xx the foreign characters of text are
// its blanks and punctuation, a much smaller share.
constexpr int DAMAGE_FOREIGN_SHARE_UU = 2;
constexpr int DAMAGE_FOREIGN_SHARE_XX = 8;
// In front of the data a line shaped like a damaged full line has at least
// this many characters.
constexpr int DAMAGE_MIN_CHARS_BEFORE_DATA = 30;

// A full uu line written with spaces for 0 whose trailing spaces a mailer
// took away, as data_line and takes_as_data judge it in a stream that has
// shown no grave accent: the count of 45 bytes, 1 to 59 characters, all of
// the encoding and none a grave accent, the last no blank, and no header
// line. Such a line is data, its missing places read as 0. The quick test
// of the lines that break a run of full ones in such a stream.
inline bool is_stripped_full_uu_line(const unsigned char *line, int len) {
  return data_line_detail::stripped_full_uu_chars(line, len) > 0 && !is_header_line(line, len);
}

// A line that has all of that shape but the last: it is shaped like a mail
// header ("MX: B@..."), at least DAMAGE_MIN_CHARS_BEFORE_DATA characters
// long. Such lines turn up in stripped data by chance (a few in a million
// lines of random data). Among the data, in a stream without grave accents, it is a
// data line when a data line comes right behind it: headers come in blocks,
// ended by an empty line, never straight in front of data. Without that
// look ahead it is text, as every header-shaped line is.
inline bool is_header_shaped_stripped_line(const unsigned char *line, int len) {
  return data_line_detail::stripped_full_uu_chars(line, len) >= DAMAGE_MIN_CHARS_BEFORE_DATA &&
         is_header_line(line, len);
}

// The line that follows such a line, judged as it is judged on its own:
// data, or another such line.
inline bool follows_as_data(const unsigned char *line, int len, bool grave_seen) {
  return takes_as_data(line, len, data_line(line, len, 0), 0, grave_seen) ||
         (!grave_seen && is_header_shaped_stripped_line(line, len));
}


#endif  // QUILTA_FORMAT_DATA_LINE_H_
