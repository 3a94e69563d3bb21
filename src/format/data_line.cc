// The data-line rule, over a value table of each encoding's characters.
#include "format/data_line.h"

#include <cstring>

namespace {

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The end of the line's text: its line end left out.
int text_end(const unsigned char *line, int len) {
  while (len > 0 && is_line_end(line[len - 1])) --len;
  return len;
}

struct value_table {
  signed char of[256];
};

constexpr value_table make_xx_values() {
  value_table t{};
  for (int c = 0; c < 256; ++c) t.of[c] = -1;
  for (int v = 0; v < 64; ++v) t.of[static_cast<unsigned char>(xx_alphabet[v])] = static_cast<signed char>(v);
  return t;
}

constexpr value_table XX_VALUES = make_xx_values();

}  // namespace

int xx_value(unsigned char c) { return XX_VALUES.of[c]; }

data_line_shape data_line(const unsigned char *line, int len, std::int16_t xx) {
  data_line_shape shape{DATA_NOT, 0, 0, 0, false};
  int end = len;
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  const int text_end = end;
  while (end > 1 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (end == 0) return shape;
  shape.blanks = text_end - end;
  const unsigned char first = line[0];
  if (xx) {
    for (int i = 0; i < end; ++i)
      if (XX_VALUES.of[line[i]] < 0) return shape;
    shape.count = XX_VALUES.of[first];
  } else {
    for (int i = 0; i < end; ++i) {
      if (!is_uu_char(line[i])) return shape;
      if (line[i] == '`') shape.grave = true;
    }
    shape.count = first == '`' ? 0 : first - 32;
  }
  shape.chars = end - 1;
  if (shape.chars < data_chars_needed(shape.count)) shape.fit = DATA_SHORT;
  else if (shape.chars > data_chars_allowed(shape.count)) shape.fit = DATA_LONG;
  else shape.fit = DATA_FITS;
  return shape;
}

bool is_full_data_line(const unsigned char *line, int len, std::int16_t xx) {
  if (len < 1 || line[0] != (xx ? 'h' : 'M')) return false;
  const data_line_shape shape = data_line(line, len, xx);
  if (shape.fit == DATA_NOT || shape.chars > data_chars_allowed(FULL_LINE_COUNT)) return false;
  // Blanks count in only in uu, where the space is a character.
  const int chars = xx ? shape.chars : shape.chars + shape.blanks;
  return chars >= data_chars_needed(FULL_LINE_COUNT);
}

bool is_end_line(const unsigned char *line, int len) {
  if (len < 3 || line[0] != 'e') return false;
  int end = text_end(line, len);
  while (end > 3 && is_blank(line[end - 1])) --end;
  return end == 3 && line[0] == 'e' && line[1] == 'n' && line[2] == 'd';
}

bool is_empty_line(const unsigned char *line, int len) { return text_end(line, len) == 0; }

bool is_blank_line(const unsigned char *line, int len) {
  const int end = text_end(line, len);
  for (int i = 0; i < end; ++i)
    if (!is_blank(line[i])) return false;
  return end > 0;
}

bool is_header_line(const unsigned char *line, int len) {
  const int end = text_end(line, len);
  const auto is_letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (end < 1 || !is_letter(line[0])) return false;
  int i = 1;
  while (i < end && (is_letter(line[i]) || (line[i] >= '0' && line[i] <= '9') || line[i] == '-')) ++i;
  return i >= 2 && i + 1 < end && line[i] == ':' && line[i + 1] == ' ';
}

bool takes_as_data(const unsigned char *line, int len, const data_line_shape &shape,
                   std::int16_t xx, bool grave_seen) {
  if (shape.fit == DATA_FITS) return true;
  if (xx || shape.fit != DATA_SHORT || grave_seen || shape.grave || shape.count > FULL_LINE_COUNT)
    return false;
  // Its own trailing spaces, counted in, may make it fit: data, whatever it
  // looks like.
  const int chars = shape.chars + shape.blanks;
  if (chars >= data_chars_needed(shape.count) && chars <= data_chars_allowed(shape.count))
    return true;
  return !is_header_line(line, len);
}

bool damage_watch::is_damage(const unsigned char *line, int len, std::int16_t xx,
                             text_place place) {
  int end = text_end(line, len);
  while (end > 0 && is_blank(line[end - 1])) --end;
  // Empty lines and lines of blanks leave the judgement of the line before
  // for the data's end; the first data line of a cut one follows it at once.
  if (end == 0) {
    suspect_full_ = false;
    return false;
  }
  suspect_ = suspect_full_ = false;
  // A mail header is text; one as long as a full line or longer is judged
  // as any line is, since a line of data can begin like one by chance.
  if (end - 1 < FULL_LINE_CHARS && is_header_line(line, len)) return false;
  const auto foreign = [xx](unsigned char c) { return xx ? XX_VALUES.of[c] < 0 : !is_uu_char(c); };
  if (foreign(line[0])) return false;
  const int chars = end - 1;
  int foreign_chars = 0;
  for (int i = 1; i < end; ++i) foreign_chars += foreign(line[i]) ? 1 : 0;
  const int share = xx ? DAMAGE_FOREIGN_SHARE_XX : DAMAGE_FOREIGN_SHARE_UU;
  const bool full = line[0] == (xx ? 'h' : 'M');
  // A count character alone is what a cut leaves of a line, and one foreign
  // character may be all that a short last line shows of its damage.
  const bool shaped = foreign_chars * share <= chars || foreign_chars <= 1;
  if (!shaped) return false;
  // A separator of one character over and over (dashes, underscores, equals
  // signs) is text, however it measures.
  bool one_character = chars >= 2;
  for (int i = 1; i < end && one_character; ++i) one_character = line[i] == line[0];
  if (one_character) return false;
  if (full && (place != TEXT_BEFORE_DATA || chars >= DAMAGE_MIN_CHARS_BEFORE_DATA)) return true;
  // Encoders write nothing between the begin line and the data: a long line
  // shaped like data there is part of a data line, moved by a reflow.
  if (place == TEXT_AFTER_BEGIN && chars >= DAMAGE_MIN_CHARS_BEFORE_DATA) return true;
  suspect_ = true;
  suspect_full_ = full;
  return false;
}
