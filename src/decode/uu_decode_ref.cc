// The uu decoder a byte and a put_byte at a time over get_line_ref: the
// plain statement of which lines give which bytes, that the tests hold
// uu_decode to. Only the tests, fuzz targets and benchmarks link it.
#include "decode/decoders.h"

#include <cstring>

#include "decode/decode_run.h"
#include "format/data_line.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

namespace {

// Characters a count of n bytes reads: whole groups of four, and of a last
// part group one character more than the bytes it makes.
int chars_needed(int n) { return 1 + data_chars_needed(n); }

// Decodes one line of count bytes (none for 0); false when a byte could not
// be written.
bool decode_line_ref(output_buffer &out, const unsigned char *line, int count) {
  if (count == 0) return true;
  const unsigned char *src = line + 1;
  for (;;) {
    unsigned char a = static_cast<unsigned char>(src[0] - 32);
    unsigned char b = static_cast<unsigned char>(src[1] - 32);
    if (!put_byte(out, static_cast<unsigned char>(a << 2 | b >> 4), 0)) return false;
    if (--count == 0) return true;
    unsigned char c = static_cast<unsigned char>(src[2] - 32);
    if (!put_byte(out, static_cast<unsigned char>(b << 4 | c >> 2), 0)) return false;
    if (--count == 0) return true;
    unsigned char d = static_cast<unsigned char>(src[3] - 32);
    if (!put_byte(out, static_cast<unsigned char>(c << 6 | d), 0)) return false;
    if (--count == 0) return true;
    src += 4;
  }
}

// Which lines give bytes:
// - The end line ("end" first) ends the decode. It is looked at first.
// - A data line is one that data_line finds to fit its count. In a stream
//   in which no data line has yet shown a grave accent, a line short of its
//   count is one too, when its count is at most a full line's: uu written
//   with spaces for 0 may have lost its trailing spaces in a mailer, and the
//   missing places read as 0. Every other line (blank, text, a signature, a
//   cut line, headers) is passed over and gives nothing.
// - A data line of count 0 is the zero-length line: after it exactly one
//   more line is read, and only an end line there ends the decode well.
// - A data line of a full line's 45 bytes or more is decoded at once. Only
//   the last data line carries fewer, so a shorter one is held: it gives its
//   bytes when the zero-length line, the end line, the end of the input or a
//   failed read comes next; a longer data line next drops it, and a second
//   shorter one takes its place.
std::int16_t decode_lines_ref(line_reader &in, output_buffer &out, article_order *marks) {
  unsigned char line[DECODE_LINE_SIZE];
  unsigned char held[DECODE_LINE_SIZE];
  int held_count = 0;
  bool grave_seen = false;
  // Lines read short of their count, one that gave bytes and the held one:
  // a grave accent after them shows that they were damaged.
  bool padded_seen = false, held_padded = false;
  bool in_data = false;
  damage_watch watch;
  // A line already read into line, to be judged next (0: none).
  std::int16_t pending = 0;
  for (;;) {
    std::int16_t len = pending != 0 ? pending : get_line_ref(in, line, DECODE_LINE_SIZE);
    pending = 0;
    if (len <= 0)
      return decode_line_ref(out, held, held_count) ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
    if (is_end_line(line, len)) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (marks != nullptr) marks->data_line();
      return decode_line_ref(out, held, held_count) ? DECODE_DONE : DECODE_OUTPUT_FAILED;
    }
    const data_line_shape shape = data_line(line, len, 0);
    if (!takes_as_data(line, len, shape, 0, grave_seen)) {
      // A full line that lost its trailing spaces may be shaped like a mail
      // header by chance; among the data it is data when data follow it.
      if (in_data && !grave_seen && is_header_shaped_stripped_line(line, len)) {
        // Empty lines behind it count only in front of the end line: the
        // zero-length line of spaces, stripped to nothing.
        unsigned char ahead[DECODE_LINE_SIZE];
        int empties = 0;
        std::int16_t next;
        while ((next = get_line_ref(in, ahead, DECODE_LINE_SIZE)) > 0 && is_empty_line(ahead, next))
          ++empties;
        const bool data = next > 0 && (empties == 0 ? follows_as_data(ahead, next, grave_seen)
                                                    : is_end_line(ahead, next));
        if (data) {
          if (marks != nullptr) marks->data_line();
          held_count = 0;
          padded_seen = true;
          watch.saw_data();
          int stored = len;
          while (line[stored - 1] == '\r' || line[stored - 1] == '\n') --stored;
          std::memset(line + stored, ' ', static_cast<std::size_t>(chars_needed(FULL_LINE_COUNT) - stored));
          if (!decode_line_ref(out, line, FULL_LINE_COUNT)) return DECODE_OUTPUT_FAILED;
        } else {
          if (watch.is_damage(line, len, 0, TEXT_IN_DATA)) return DECODE_DAMAGED;
          if (marks != nullptr) marks->text_line(line, len);
        }
        // The empty lines as every empty line is passed over.
        static const unsigned char empty_line[] = {'\r', '\n'};
        for (int i = 0; i < empties; ++i) {
          (void)watch.is_damage(empty_line, 2, 0, TEXT_IN_DATA);
          if (marks != nullptr) marks->text_line(empty_line, 2);
        }
        if (next <= 0)
          return decode_line_ref(out, held, held_count) ? DECODE_INPUT_FAILED : DECODE_OUTPUT_FAILED;
        std::memcpy(line, ahead, static_cast<std::size_t>(next));
        pending = next;
        continue;
      }
      if (watch.is_damage(line, len, 0, in_data ? TEXT_IN_DATA : TEXT_AFTER_BEGIN))
        return DECODE_DAMAGED;
      if (marks != nullptr) marks->text_line(line, len);
      continue;
    }
    // Blanks alone are the zero-length line only when the end line comes
    // next; else a mailer padded an empty line.
    std::int16_t next = 0;
    if (shape.count == 0 && is_blank_line(line, len)) {
      unsigned char ahead[DECODE_LINE_SIZE];
      do next = get_line_ref(in, ahead, DECODE_LINE_SIZE);
      while (next > 0 && is_empty_line(ahead, next));
      if (next > 0) std::memcpy(line, ahead, static_cast<std::size_t>(next));
      if (next > 0 && !is_end_line(line, next)) {
        watch.saw_empty();
        pending = next;
        continue;
      }
    }
    if (!in_data && watch.damaged_before_data()) return DECODE_DAMAGED;
    if (marks != nullptr) marks->data_line();
    if (shape.grave && !grave_seen &&
        (padded_seen || (shape.count == 0 && held_count != 0 && held_padded)))
      return DECODE_DAMAGED;
    if (shape.grave) grave_seen = true;
    // Its own trailing spaces are characters; only places missing read as 0.
    const bool padded = shape.fit == DATA_SHORT &&
                        shape.chars + shape.blanks < data_chars_needed(shape.count);
    if (shape.count == 0) {
      if (watch.damaged_before_end()) return DECODE_DAMAGED;
      if (!decode_line_ref(out, held, held_count)) return DECODE_OUTPUT_FAILED;
      len = next;
      if (len == 0) {
        do len = get_line_ref(in, line, DECODE_LINE_SIZE);
        while (len > 0 && is_empty_line(line, len));
      }
      if (len < 0) return DECODE_INPUT_FAILED;
      return len > 0 && is_end_line(line, len) ? DECODE_DONE : DECODE_NO_END;
    }
    in_data = true;
    watch.saw_data();
    // The line's characters with its grave accents as spaces, then spaces up
    // to the last place the count reads: a stripped blank is never decoded.
    const int stored = 1 + shape.chars, need = chars_needed(shape.count);
    for (int i = 0; i < stored; ++i)
      if (line[i] == '`') line[i] = ' ';
    if (need > stored) std::memset(line + stored, ' ', static_cast<std::size_t>(need - stored));
    if (shape.count < FULL_LINE_COUNT) {
      std::memcpy(held, line, static_cast<std::size_t>(need));
      held_count = shape.count;
      held_padded = padded;
      continue;
    }
    held_count = 0;
    if (padded) padded_seen = true;
    if (!decode_line_ref(out, line, shape.count)) return DECODE_OUTPUT_FAILED;
  }
}

}  // namespace

void uu_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status) {
  uu_decode_ref_marked(in, out, status, nullptr);
}

void uu_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                          article_order *marks) {
  decode_start(in, out, status);
  *status = decode_lines_ref(in, out, marks);
  decode_finish(out, status);
}
