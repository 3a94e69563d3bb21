// The line loop the uu and xx decoders share. They differ only in the value
// of a character and in how a line's count character is read; the rest (the
// end line, the zero-length line, groups of four characters into three
// bytes, the output) is the same, and lives here once.
//
// Sections: the group tables; the plain group decoder; the loop over the
// common lines of in_buf, for the plain and the SSE2 kernels; the line loop
// itself, which runs the kernels of a vector path (vector_kernels.h). No
// vector code is here: it lives in the kernels' own files.
#ifndef QUILTA_DECODE_GROUP_DECODE_H_
#define QUILTA_DECODE_GROUP_DECODE_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/decoders.h"
#include "decode/vector_kernels.h"
#include "format/data_line.h"
#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

// Each character's share of its group's three bytes, by its place in the
// group and already shifted into place: a group is four lookups and three
// ORs. Bytes are 8-bit quantities: (a << 2 | b >> 4), (b << 4 | c >> 2),
// (c << 6 | d), each with its bits above bit 7 dropped, nothing masked to six
// bits first.
struct group_tables {
  std::uint32_t place[4][256];
  unsigned char flags[256];  // GROUP_BAD, GROUP_GRAVE of each character
};

// What a character is to the common-line loops.
constexpr int GROUP_BAD = 1;    // not one of the encoding
constexpr int GROUP_GRAVE = 2;  // a grave accent (uu only)

// The tables for characters whose values value[] and whose flags flags[]
// give.
constexpr group_tables make_group_tables(const unsigned char (&value)[256],
                                         const unsigned char (&flags)[256]) {
  group_tables t{};
  for (int ch = 0; ch < 256; ++ch) {
    t.flags[ch] = flags[ch];
    const std::uint32_t v = value[ch];
    const std::uint32_t byte[4][3] = {
        {(v << 2) & 0xFF, 0, 0},
        {v >> 4, (v << 4) & 0xFF, 0},
        {0, v >> 2, (v << 6) & 0xFF},
        {0, 0, v},
    };
    for (int p = 0; p < 4; ++p) {
      // Laid out so that the group's first byte comes first in memory.
      t.place[p][ch] = std::endian::native == std::endian::little
                           ? byte[p][0] | byte[p][1] << 8 | byte[p][2] << 16
                           : byte[p][0] << 24 | byte[p][1] << 16 | byte[p][2] << 8;
    }
  }
  return t;
}

// Bytes a group decoder may write past the 3 * groups it makes.
constexpr int GROUP_SLACK = 2;

// Decodes groups groups of four characters from src (4 * groups bytes, all
// of them readable) into 3 * groups bytes at dst, writing up to GROUP_SLACK
// bytes more (room for them must be there). Returns the GROUP_ flags of the
// characters, ORed. A plain loop over the tables: the scalar path, and the
// short lines of the others.
inline int decode_groups_scalar(const group_tables &t, const unsigned char *src,
                                unsigned char *dst, int groups) {
  const unsigned char *src_end = src + 4 * groups;
  int flags = 0;
  for (; src != src_end; src += 4, dst += 3) {
    const std::uint32_t w =
        t.place[0][src[0]] | t.place[1][src[1]] | t.place[2][src[2]] | t.place[3][src[3]];
    std::memcpy(dst, &w, 4);
    flags |= t.flags[src[0]] | t.flags[src[1]] | t.flags[src[2]] | t.flags[src[3]];
  }
  return flags;
}

// A common line is one as encoders write all lines but the last few: its
// count character asks for a full line (45 bytes or more), exactly the
// groups that the count asks for follow, all of them characters of the
// encoding, then its line end (CR LF, CR or LF alone: saved articles often
// end their lines in LF), all in in_buf, short enough for get_line to keep
// whole, and with room below the mark for its bytes plus slack. Such a line
// is a data line that is decoded at once, for which get_line would hand out
// exactly those bytes, and no put_byte would write out, so it is decoded
// straight from in_buf into out_buf. The loops below decode on the guess
// that the line end stands right after the groups; the guess holds when
// every character in front of it is one of the encoding (neither CR nor LF
// is), and only then do the cursors move past the line. They stop in front of the first line that is
// not common, which the caller then reads in full; a shorter line among
// them, which has to wait for the lines after it, is one of those. So is a
// uu line whose last character is a space once a grave accent was seen, or
// whose count is above a full line's: with its trailing spaces left out it
// is short of its count, and no data.

// What a common line with a given count character looks like. The loops
// keep the last one and look again only when the count character changes,
// so that in a run of lines of one count the next line's place does not
// wait on a table lookup.
struct common_shape {
  int first = -1;  // the count character
  int count = 0;   // its count
  int groups = 0;  // the groups that count asks for
  int cr_at = 0;   // where the line end stands; 0: such a line is never common
};

// The length of the line at src whose characters end at cr_at, of the n
// bytes there (cr_at < n): with its CR and the LF behind it where one
// follows among them, or with its LF alone; 0 when no line end stands at
// cr_at. An LF after an LF is an empty line of its own. A CR is looked for
// first: a file of CR LF lines pays nothing for the LF ones.
inline int common_line_end(const unsigned char *src, std::ptrdiff_t n, int cr_at) {
  if (src[cr_at] == '\r') [[likely]]
    return cr_at + 1 < n && src[cr_at + 1] == '\n' ? cr_at + 2 : cr_at + 1;
  return src[cr_at] == '\n' ? cr_at + 1 : 0;
}

// An end line is never common: 'e' is no uu count character, and in xx it
// asks for 42 bytes, less than a full line.
template <typename Codec>
inline void find_shape(common_shape &shape, unsigned char first) {
  shape.first = first;
  shape.count = Codec::line_count(first);
  shape.groups = (shape.count + 2) / 3;
  shape.cr_at = 1 + 4 * shape.groups;
  if (shape.count < FULL_LINE_COUNT || shape.cr_at > DECODE_LINE_SIZE - 2) shape.cr_at = 0;
}


// The plain groups of the scalar path, as Groups of decode_common_lines.
struct scalar_groups {
  template <bool GRAVE_BAD>
  static bool run(const group_tables &t, const unsigned char *src, unsigned char *dst,
                  int groups) {
    const int bad = GRAVE_BAD ? GROUP_BAD | GROUP_GRAVE : GROUP_BAD;
    return (decode_groups_scalar(t, src, dst, groups) & bad) == 0;
  }
};

// The common lines at in_pos, by Groups::run<TRACK>, which decodes a line's
// groups with GROUP_SLACK bytes of slack as decode_groups_scalar does and
// says whether all of them were good; true when it decoded any line. TRACK:
// uu before the first grave accent, where a line with one is left to the
// caller, which notes it; a line that ends in a space is short of its count,
// which is data here. Without TRACK a uu stream has shown an accent, and
// such a line is no data.
// Benchmark before you change this: it decodes nearly every line.
template <typename Codec, bool TRACK, typename Groups>
bool decode_common_lines(const group_tables &t, line_reader &in, output_buffer &out) {
  const unsigned char *const start = in.in_buf + in.in_pos;
  const unsigned char *src = start;
  const unsigned char *const src_end = src + in.in_avail;
  unsigned char *dst = out.out_buf + out.out_len;
  unsigned char *const dst_end = out.out_buf + out.flush_mark - GROUP_SLACK;
  common_shape shape;
  while (src != src_end) {
    if (src[0] != shape.first) find_shape<Codec>(shape, src[0]);
    const int cr_at = shape.cr_at, groups = shape.groups;
    if (cr_at == 0 || cr_at >= src_end - src || dst_end - dst < 3 * groups) break;
    const int len = common_line_end(src, src_end - src, cr_at);
    if (len == 0) break;
    if (Codec::SHORT_LINES && src[cr_at - 1] == ' ' && (!TRACK || shape.count > FULL_LINE_COUNT))
      break;
    if (!Groups::template run<TRACK>(t, src + 1, dst, groups)) break;
    src += len;
    dst += shape.count;
  }
  in.in_pos = static_cast<std::uint16_t>(src - in.in_buf);
  in.in_avail = static_cast<std::uint16_t>(src_end - src);
  out.out_len = static_cast<std::int32_t>(dst - out.out_buf);
  return src != start;
}

// The count bytes of the data line at text, which holds 1 + 4 * groups
// readable characters, into out; false when put_byte failed. While the line
// fits below the mark no put_byte would write out, so its bytes go straight
// into out_buf; near the mark put_byte takes them one by one and writes out
// exactly where it always does.
template <typename Codec>
bool put_data_line(output_buffer &out, const group_kernels &k, const group_tables &t,
              const unsigned char *text, int count) {
  const int groups = (count + 2) / 3;
  if (out.out_len + 3 * groups + GROUP_SLACK <= out.flush_mark) {
    (void)k.decode_groups(t, text + 1, out.out_buf + out.out_len, groups);
    out.out_len += count;
    return true;
  }
  unsigned char bytes[3 * ((MAX_DATA_COUNT + 2) / 3) + GROUP_SLACK];
  (void)k.decode_groups(t, text + 1, bytes, groups);
  for (int i = 0; i < count; ++i)
    if (!put_byte(out, bytes[i], 0)) return false;
  return true;
}

// A line that has the shape of a common line, in in_buf or cut by a fill
// and copied: its count, or 0 when it is not one or a character of it is
// not of the encoding (while no grave accent was seen, a grave accent too;
// the caller then measures the line in full and notes the accent). Its
// bytes are then at bytes. The lines that the common-line loops leave at a
// fill's end or near the mark are such lines, and are judged as the loops
// judge them.
template <typename Codec>
int common_line_count(const group_kernels &k, const group_tables &t, const unsigned char *text,
                      int len, bool grave_seen, unsigned char *bytes) {
  common_shape shape;
  find_shape<Codec>(shape, text[0]);
  const int cr_at = shape.cr_at;
  if (cr_at == 0 || cr_at >= len || common_line_end(text, len, cr_at) != len) return 0;
  if (Codec::SHORT_LINES && text[cr_at - 1] == ' ' &&
      (grave_seen || shape.count > FULL_LINE_COUNT))
    return 0;
  const bool good = grave_seen ? k.decode_groups(t, text + 1, bytes, shape.groups)
                               : k.tracking_groups(t, text + 1, bytes, shape.groups);
  return good ? shape.count : 0;
}

// Reads the data lines of in up to the end line and decodes them into out;
// the status of how it stopped. Which lines are data, and when a line of
// fewer than 45 bytes is, is the rule that uu_decode_ref and xx_decode_ref
// spell out. Codec gives XX (the encoding for data_line), SHORT_LINES (a
// short line may be data while no grave accent was seen), line_count(ch),
// the count of a count character (-1 for any other byte), and PAD, a
// character of value 0 (codecs.h); t holds its values, k the kernels of the
// vector path to run. marks, when given, hears of the lines passed over and
// of the data, as decoders.h says.
// Benchmark before you change this: it runs once per line that is not common.
template <typename Codec>
std::int16_t decode_lines(line_reader &in, output_buffer &out, const group_tables &t,
                          const group_kernels &k, article_order *marks) {
  // The loop that looks for grave accents runs only as long as it matters.
  const auto common_lines = k.common_lines;
  const auto tracking_lines = k.tracking_lines;
  // Room for the padding of a last group that reaches past the stored bytes.
  unsigned char line[DECODE_LINE_SIZE + 4];
  // The last data line of fewer than 45 bytes, kept until the next data line
  // shows whether it was the last one: short_count 0 when there is none.
  unsigned char short_line[DECODE_LINE_SIZE + 4];
  int short_count = 0;
  bool grave_seen = false;
  // Lines read short of their count, their missing places as 0 (uu written
  // with spaces, stripped by a mailer): one that gave bytes, and the short
  // line kept. A grave accent after them shows that the data write 0 as an
  // accent, which no mailer strips: those lines were damaged.
  bool padded_seen = false, short_padded = false;
  // Whether a data line has come yet, and the judge of the lines that are
  // no data.
  bool in_data = false;
  damage_watch watch;
  const auto put_short = [&] {
    return short_count == 0 || put_data_line<Codec>(out, k, t, short_line, short_count);
  };
  // A line already read into line, to be judged next (0: none).
  std::int16_t pending = 0;
  for (;;) {
    // A full line drops the short line kept before it.
    // A line that may be a cut first data line waits for the next line to
    // be judged one at a time, as the plain decoder judges it.
    const bool judge_next = pending != 0 || (!in_data && watch.damaged_before_data());
    if (!judge_next && (grave_seen ? common_lines : tracking_lines)(t, in, out)) {
      short_count = 0;
      in_data = true;
      watch.saw_data();
      if (marks != nullptr) marks->data_line();
    }
    const unsigned char *text = line;
    std::int16_t len = pending;
    pending = 0;
    if (len == 0) len = get_line_in_place(in, &text, DECODE_LINE_SIZE);
    if (len == 0) {
      len = get_line(in, line, DECODE_LINE_SIZE);
      if (len <= 0) return put_short() ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
      text = line;
    }
    if (is_end_line(text, len)) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (marks != nullptr) marks->data_line();
      return put_short() ? DECODE_DONE : DECODE_OUTPUT_FAILED;
    }
    unsigned char bytes[3 * ((MAX_DATA_COUNT + 2) / 3) + GROUP_SLACK];
    if (const int count = common_line_count<Codec>(k, t, text, len, grave_seen, bytes)) {
      if (!in_data && watch.damaged_before_data()) return DECODE_DAMAGED;
      short_count = 0;
      in_data = true;
      watch.saw_data();
      if (marks != nullptr) marks->data_line();
      if (out.out_len + count <= out.flush_mark) {
        std::memcpy(out.out_buf + out.out_len, bytes, static_cast<std::size_t>(count));
        out.out_len += count;
        continue;
      }
      for (int i = 0; i < count; ++i)
        if (!put_byte(out, bytes[i], 0)) return DECODE_OUTPUT_FAILED;
      continue;
    }
    // A full line that lost its trailing spaces, as the whole rule below
    // would take it, without measuring it byte by byte.
    if (Codec::SHORT_LINES && !grave_seen && is_stripped_full_uu_line(text, len)) {
      if (!in_data && watch.damaged_before_data()) return DECODE_DAMAGED;
      if (marks != nullptr) marks->data_line();
      short_count = 0;
      in_data = true;
      padded_seen = true;
      watch.saw_data();
      int stored = len;
      while (text[stored - 1] == '\r' || text[stored - 1] == '\n') --stored;
      if (text != line) std::memmove(line, text, static_cast<std::size_t>(stored));
      std::memset(line + stored, Codec::PAD, static_cast<std::size_t>(1 + FULL_LINE_CHARS - stored));
      if (!put_data_line<Codec>(out, k, t, line, FULL_LINE_COUNT)) return DECODE_OUTPUT_FAILED;
      continue;
    }
    const data_line_shape shape = data_line(text, len, Codec::XX);
    if (!takes_as_data(text, len, shape, Codec::XX, grave_seen)) {
      // A stripped full line shaped like a header is data when data follow.
      if (Codec::SHORT_LINES && in_data && !grave_seen && is_header_shaped_stripped_line(text, len)) {
        unsigned char stripped[DECODE_LINE_SIZE + 4];
        std::memcpy(stripped, text, static_cast<std::size_t>(len));
        // Empty lines behind it count only in front of the end line: the
        // zero-length line of spaces, stripped to nothing.
        int empties = 0;
        std::int16_t next = get_line(in, line, DECODE_LINE_SIZE);
        while (next > 0 && is_empty_line(line, next)) {
          ++empties;
          next = get_line(in, line, DECODE_LINE_SIZE);
        }
        const bool data = next > 0 && (empties == 0 ? follows_as_data(line, next, grave_seen)
                                                    : is_end_line(line, next));
        if (data) {
          if (marks != nullptr) marks->data_line();
          short_count = 0;
          padded_seen = true;
          watch.saw_data();
          int stored = len;
          while (stripped[stored - 1] == '\r' || stripped[stored - 1] == '\n') --stored;
          std::memset(stripped + stored, Codec::PAD,
                      static_cast<std::size_t>(1 + FULL_LINE_CHARS - stored));
          if (!put_data_line<Codec>(out, k, t, stripped, FULL_LINE_COUNT))
            return DECODE_OUTPUT_FAILED;
        } else {
          if (watch.is_damage(stripped, len, Codec::XX, TEXT_IN_DATA)) return DECODE_DAMAGED;
          if (marks != nullptr) marks->text_line(stripped, len);
        }
        static const unsigned char empty_line[] = {'\r', '\n'};
        for (int i = 0; i < empties; ++i) {
          (void)watch.is_damage(empty_line, 2, Codec::XX, TEXT_IN_DATA);
          if (marks != nullptr) marks->text_line(empty_line, 2);
        }
        if (next <= 0) return put_short() ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
        pending = next;
        continue;
      }
      if (watch.is_damage(text, len, Codec::XX, in_data ? TEXT_IN_DATA : TEXT_AFTER_BEGIN))
        return DECODE_DAMAGED;
      if (marks != nullptr) marks->text_line(text, len);
      continue;
    }
    // Blanks alone are the zero-length line of uu written with spaces only
    // when the end line comes next; else a mailer padded an empty line.
    std::int16_t next = 0;
    if (Codec::SHORT_LINES && shape.count == 0 && is_blank_line(text, len)) {
      do next = get_line(in, line, DECODE_LINE_SIZE);
      while (next > 0 && is_empty_line(line, next));
      if (next > 0 && !is_end_line(line, next)) {
        watch.saw_empty();
        pending = next;
        continue;
      }
    }
    if (!in_data && watch.damaged_before_data()) return DECODE_DAMAGED;
    if (marks != nullptr) marks->data_line();
    if (shape.grave && !grave_seen &&
        (padded_seen || (shape.count == 0 && short_count != 0 && short_padded)))
      return DECODE_DAMAGED;
    if (shape.grave) grave_seen = true;
    // Its own trailing spaces are characters; only places missing read as 0.
    const bool padded = shape.fit == DATA_SHORT &&
                        shape.chars + shape.blanks < data_chars_needed(shape.count);
    if (shape.count == 0) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (!put_short()) return DECODE_OUTPUT_FAILED;
      // Empty lines a mailer put in are passed over; the next line must be
      // the end line. A line of blanks has read it already.
      len = next;
      if (len == 0) {
        do len = get_line(in, line, DECODE_LINE_SIZE);
        while (len > 0 && is_empty_line(line, len));
      }
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    in_data = true;
    watch.saw_data();
    // Places past the line's characters (a stripped blank among them) read
    // as value 0, never as bytes of an earlier or a later line.
    const int stored = 1 + shape.chars;
    const int reach = 1 + 4 * ((shape.count + 2) / 3);
    unsigned char *const copy = shape.count < FULL_LINE_COUNT ? short_line : line;
    if (copy == short_line || reach > stored) {
      if (text != copy) std::memmove(copy, text, static_cast<std::size_t>(stored));
      if (reach > stored) std::memset(copy + stored, Codec::PAD, static_cast<std::size_t>(reach - stored));
      text = copy;
    }
    if (shape.count < FULL_LINE_COUNT) {
      short_count = shape.count;
      short_padded = padded;
      continue;
    }
    short_count = 0;
    if (padded) padded_seen = true;
    if (!put_data_line<Codec>(out, k, t, text, shape.count)) return DECODE_OUTPUT_FAILED;
  }
}

#endif  // QUILTA_DECODE_GROUP_DECODE_H_
