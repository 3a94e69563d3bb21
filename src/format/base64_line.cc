// The base64 line rule and the judge of a run, over a value table of the
// alphabet.
#include "format/base64_line.h"

#include <cstdint>
#include <cstring>

namespace {

struct value_table {
  signed char of[256];
};

constexpr value_table make_values() {
  value_table t{};
  for (int c = 0; c < 256; ++c) t.of[c] = -1;
  for (int v = 0; v < 64; ++v)
    t.of[static_cast<unsigned char>(base64_alphabet[v])] = static_cast<signed char>(v);
  return t;
}

constexpr value_table VALUES = make_values();

}  // namespace

int base64_value(unsigned char c) { return VALUES.of[c]; }

bool base64_chars_ok(const unsigned char *text, int n) {
  if (n < 16) {
    for (int i = 0; i < n; ++i)
      if (VALUES.of[text[i]] < 0) return false;
    return true;
  }
  using byte16 = unsigned char __attribute__((vector_size(16)));
  const auto foreign = [](const unsigned char *at) {
    byte16 ch;
    std::memcpy(&ch, at, sizeof ch);
    const byte16 ok = reinterpret_cast<byte16>(static_cast<byte16>(ch - 'A') < 26) |
                      reinterpret_cast<byte16>(static_cast<byte16>(ch - 'a') < 26) |
                      reinterpret_cast<byte16>(static_cast<byte16>(ch - '0') < 10) |
                      reinterpret_cast<byte16>(ch == '+') | reinterpret_cast<byte16>(ch == '/');
    return ~ok;
  };
  byte16 bad{};
  int i = 0;
  for (; i + 16 <= n; i += 16) bad |= foreign(text + i);
  if (i < n) bad |= foreign(text + n - 16);
  std::uint64_t half[2];
  std::memcpy(half, &bad, sizeof half);
  return (half[0] | half[1]) == 0;
}

namespace {

// A line that is no base64 line, of end characters, with the longest run of
// the alphabet among them.
base64_line_shape text_line(const unsigned char *line, int end) {
  int longest = 0;
  for (int i = 0, run = 0; i < end; ++i) {
    run = VALUES.of[line[i]] < 0 ? 0 : run + 1;
    if (run > longest) longest = run;
  }
  return {B64_TEXT, end, longest};
}

}  // namespace

base64_line_shape base64_line(const unsigned char *line, int len) {
  int end = len;
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  // A line longer than any encoder writes may be one the reader cut.
  if (end > BASE64_MAX_CHARS) return text_line(line, end);
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (end == 0) return {B64_EMPTY, 0, 0};
  if (end % 4 != 0) return text_line(line, end);
  // Padding: one '=' or two at the end, behind at least two characters of
  // the group; "====" is the end line.
  int pad = 0;
  while (pad < end && line[end - 1 - pad] == '=') ++pad;
  if (pad == 4 && end == 4) return {B64_END, 4, 0};
  if (pad > 2) return text_line(line, end);
  for (int i = 0; i < end - pad; ++i)
    if (VALUES.of[line[i]] < 0) return text_line(line, end);
  return {pad != 0 ? B64_PADDED : B64_LINE, end, end - pad};
}

void base64_run::new_piece() {
  broken_ = header_in_break_ = true;
  after_data_ = next_to_data_ = false;
  before_shaped_ = false;
  preamble_ = true;
  candidate_ = false;
  if (held_ == HELD_SHORT) held_ = HELD_LAST;
  if (held_ == HELD_PREAMBLE) held_ = HELD_NONE;
}

namespace {

// Whether a line that is no data line has the shape of a damaged one: a
// long run of the alphabet, or, right next to a data line (no empty line
// between), characters of the alphabet alone, as a line cut short leaves.
bool shaped_like_data(const base64_line_shape &shape, bool header, bool next_to_data) {
  if (header) return false;
  return shape.alpha_run >= BASE64_DAMAGE_RUN || (next_to_data && shape.alpha_run == shape.chars);
}

}  // namespace

// A line in front of a piece's data that does not start them: a candidate
// held before it was text, and a shorter or padded line may be the file's
// last line, which "====" behind it shows.
base64_step base64_run::judge_preamble(const base64_line_shape &shape, bool header,
                                       bool shaped_before) {
  base64_step step{B64_NO_DATA, false};
  if (held_ == HELD_PREAMBLE) {
    held_ = HELD_NONE;
    step.held_was_text = true;
    shaped_before = true;
  }
  candidate_ = false;
  const bool shorter = (shape.kind == B64_LINE && shape.chars < run_chars_) ||
                       (shape.kind == B64_PADDED && shape.chars <= run_chars_);
  if (!shorter) {
    before_shaped_ = shaped_like_data(shape, header, true);
    return step;
  }
  // Behind a line held from the piece before, it is never held itself:
  // "====" next would show two last lines.
  if (held_ != HELD_NONE) {
    candidate_ = true;
    before_shaped_ = true;
    return step;
  }
  held_ = HELD_PREAMBLE;
  held_chars_ = shape.chars;
  held_shaped_before_ = shaped_before;
  step.verdict = B64_HOLD;
  return step;
}

base64_step base64_run::judge(const base64_line_shape &shape, bool header) {
  base64_step step{B64_NO_DATA, false};
  if (shape.kind == B64_EMPTY) {
    before_shaped_ = next_to_data_ = before_text_ = false;
    step.verdict = B64_PASS;
    return step;
  }
  const bool next_to_data = next_to_data_;
  next_to_data_ = false;
  // Whether the line right in front of this one (no empty line between) had
  // the shape of a damaged data line: data may not follow it.
  bool shaped_before = before_shaped_;
  before_shaped_ = false;
  const bool text_before = before_text_;
  before_text_ = shape.kind == B64_TEXT && !header;
  if (shape.kind == B64_END && text_before) {
    held_ = HELD_NONE;
    preamble_ = candidate_ = false;
    step.verdict = B64_BROKEN;
    return step;
  }
  if (preamble_) {
    if (shape.kind == B64_END && (held_ == HELD_PREAMBLE || candidate_)) {
      step.verdict = held_ == HELD_PREAMBLE && !held_shaped_before_ ? B64_DATA_END : B64_BROKEN;
      held_ = HELD_NONE;
      preamble_ = candidate_ = false;
      return step;
    }
    const bool starts = shape.kind == B64_END ||
                        (shape.kind == B64_LINE && shape.chars == run_chars_);
    if (!starts) return judge_preamble(shape, header, shaped_before);
    // A candidate in front of a line of the run was text: the first data
    // line cut short, when it is that long.
    step.held_was_text = held_ == HELD_PREAMBLE;
    if (step.held_was_text) {
      held_ = HELD_NONE;
      shaped_before = true;
    }
    preamble_ = candidate_ = false;
  }
  if (held_ != HELD_NONE) {
    const held_kind held = held_;
    held_ = HELD_NONE;
    // The last line: data, unless a line shaped like a damaged one stood
    // right in front of it.
    if (shape.kind == B64_END) {
      step.verdict = bad_break() || held_shaped_before_ ? B64_BROKEN : B64_DATA_END;
      return step;
    }
    // Padding anywhere but in the last group, or a short line at the end of
    // a piece with more data behind it: the data were damaged.
    if (held == HELD_LAST) {
      step.verdict = B64_BROKEN;
      return step;
    }
    // A short line with more behind it was no data line: a word of text,
    // or a line cut short, which the data after it show up as a break.
    // One as long as a damaged line right behind the data is one.
    if (held_after_data_ && (held_chars_ >= BASE64_DAMAGE_RUN || held_next_to_data_)) {
      step.verdict = B64_BROKEN;
      return step;
    }
    step.held_was_text = true;
    shaped_before = true;
    broken_ = true;
    after_data_ = false;
  }
  switch (shape.kind) {
    case B64_END:
      step.verdict = bad_break() || shaped_before ? B64_BROKEN : B64_DATA_DONE;
      return step;
    case B64_LINE:
      if (run_chars_ == 0 || shape.chars == run_chars_) {
        // Data right behind a line shaped like a damaged one: that line was
        // a data line (in a later piece or article, its first).
        if (bad_break() || shaped_before) {
          step.verdict = B64_BROKEN;
          return step;
        }
        run_chars_ = shape.chars;
        broken_ = header_in_break_ = false;
        after_data_ = next_to_data_ = true;
        step.verdict = B64_DATA;
        return step;
      }
      if (shape.chars < run_chars_) {
        held_ = HELD_SHORT;
        held_after_data_ = after_data_;
        held_next_to_data_ = next_to_data;
        held_shaped_before_ = shaped_before;
        held_chars_ = shape.chars;
        step.verdict = B64_HOLD;
        return step;
      }
      break;
    case B64_PADDED:
      if (run_chars_ == 0 || shape.chars <= run_chars_) {
        held_ = HELD_LAST;
        held_shaped_before_ = shaped_before;
        step.verdict = B64_HOLD;
        return step;
      }
      break;
    default:
      break;
  }
  // Text, or a base64 line longer than the run's: a break. Right behind
  // the data, a line shaped like them is one of them, damaged.
  if (after_data_ && shaped_like_data(shape, header, next_to_data)) {
    step.verdict = B64_BROKEN;
    return step;
  }
  before_shaped_ = shaped_like_data(shape, header, true);
  broken_ = true;
  after_data_ = false;
  if (header) header_in_break_ = true;
  return step;
}
