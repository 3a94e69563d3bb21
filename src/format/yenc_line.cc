// The yEnc keyword lines: which line is one, and what its keywords say.
#include "format/yenc_line.h"

#include <cstring>

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

struct keyword_word {
  const char *word;
  int len;
  yenc_kind kind;
};

// Each len counts the word without the "=" in front of it, and must equal the word's length:
// yenc_line_kind uses it for the compare and to find the byte behind the word.
constexpr keyword_word WORDS[] = {
    {"ybegin", 6, yenc_kind::begin}, {"ypart", 5, yenc_kind::part}, {"yend", 4, yenc_kind::end}};

// The line without its line end.
int text_len(const unsigned char *line, int len) {
  while (len > 0 && is_line_end(line[len - 1])) --len;
  return len;
}

// The keyword at token (len bytes): its name, then '=' and the value.
struct token {
  const unsigned char *at;
  int len;
  bool is(const char *key) const {
    const int n = static_cast<int>(std::strlen(key));
    // The length test comes first so that at[n] lies inside the token. Requiring '=' there keeps
    // "part" from matching "parts=3", and comparing from the token's start keeps "crc32" from
    // matching "pcrc32=".
    return len > n && std::memcmp(at, key, static_cast<std::size_t>(n)) == 0 && at[n] == '=';
  }
  // The bytes after "key=".
  const unsigned char *value(const char *key) const { return at + std::strlen(key) + 1; }
  int value_len(const char *key) const { return len - static_cast<int>(std::strlen(key)) - 1; }
};

// A decimal number of one or more digits that fits max.
bool read_decimal(const unsigned char *src, int n, std::uint64_t max, std::uint64_t *out) {
  // A keyword with nothing behind its '=', such as "size=", arrives here with n 0.
  if (n <= 0) return false;
  std::uint64_t v = 0;
  for (const unsigned char *src_end = src + n; src != src_end; ++src) {
    if (*src < '0' || *src > '9') return false;
    const unsigned digit = *src - '0';
    // Tests before multiplying, so v never wraps. With max 4294967295 and v 429496729, a digit 5
    // passes (4294967290 / 10 is 429496729), while a 6 gives 429496728 and is refused. max must be
    // at least 9, or max - digit would itself wrap.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

bool read_count(const token &t, const char *key, std::uint32_t *out) {
  std::uint64_t v;
  // Zero is refused because the structs use 0 for a count that was not given.
  if (!read_decimal(t.value(key), t.value_len(key), 0xFFFFFFFFu, &v) || v == 0) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Unlike read_count this lets 0 through, so callers keep a has_ flag to tell a given 0 from an
// absent value.
bool read_offset(const token &t, const char *key, std::uint64_t *out) {
  return read_decimal(t.value(key), t.value_len(key), ~std::uint64_t{0}, out);
}

bool read_crc(const token &t, const char *key, std::uint32_t *out) {
  const unsigned char *src = t.value(key);
  const int n = t.value_len(key);
  // Eight hex digits fill the 32 bits exactly; a ninth would push the first out of v.
  if (n < 1 || n > 8) return false;
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = src[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if ((c | 32) >= 'a' && (c | 32) <= 'f') digit = (c | 32) - 'a' + 10;
    else return false;
    v = v << 4 | digit;
  }
  *out = v;
  return true;
}

// Calls take(token) for every keyword after the line's first word, in the
// order they stand, until take says false (returned) or the line ends
// (true). stop_at, when given, is a key whose token is handed over with the
// rest of the line in it, after which no keyword is looked for.
template <typename Take>
bool each_keyword(const unsigned char *line, int len, const char *stop_at, Take take) {
  int i = 0;
  while (i < len && !is_blank(line[i])) ++i;
  for (;;) {
    while (i < len && is_blank(line[i])) ++i;
    if (i == len) return true;
    int j = i;
    while (j < len && !is_blank(line[j])) ++j;
    token t{line + i, j - i};
    // The token is widened to the end of the line, so a value with blanks in it stays whole.
    if (stop_at != nullptr && t.is(stop_at)) return take(token{line + i, len - i});
    if (!take(t)) return false;
    i = j;
  }
}

}  // namespace

yenc_kind yenc_line_kind(const unsigned char *line, int len) {
  if (len < 2 || line[0] != '=' || line[1] != 'y') return yenc_kind::none;
  for (const keyword_word &w : WORDS) {
    // The length is checked before memcmp so that a short line is not read past its end.
    if (len < 1 + w.len || std::memcmp(line + 1, w.word, static_cast<std::size_t>(w.len)) != 0)
      continue;
    // "=yend" alone matches by its length, 5 == 1 + 4; "=yending" has an 'i' behind the word and
    // ends up as other.
    if (len == 1 + w.len || is_blank(line[1 + w.len]) || is_line_end(line[1 + w.len]))
      return w.kind;
  }
  return yenc_kind::other;
}

bool parse_ybegin(const unsigned char *line, int len, yenc_begin *out) {
  // Without this the last value would keep its CR LF, and read_decimal would refuse it.
  len = text_len(line, len);
  if (yenc_line_kind(line, len) != yenc_kind::begin) return false;
  // Filled locally and copied out only on success, so a refused line leaves *out as it was.
  yenc_begin b;
  // Whatever follows "name=" belongs to the name, so a "size=5" behind it is not read as a
  // keyword.
  const bool ok = each_keyword(line, len, "name", [&](const token &t) {
    if (t.is("name")) {
      const unsigned char *name = t.value("name");
      const unsigned char *name_end = name + t.value_len("name");
      while (name != name_end && *name == ' ') ++name;
      const unsigned char *stop = name;
      while (stop != name_end && *stop >= 32) ++stop;
      while (stop != name && stop[-1] == ' ') --stop;
      // Kept as an index into line, not a pointer: "=ybegin name= a b " gives name_at 14 and
      // name_len 3.
      b.name_at = static_cast<int>(name - line);
      b.name_len = static_cast<int>(stop - name);
      return true;
    }
    if (t.is("part")) return read_count(t, "part", &b.part);
    if (t.is("total")) return read_count(t, "total", &b.total);
    if (t.is("line")) {
      std::uint64_t v;
      // Does not go through read_count, so "line=0" is accepted and looks the same as no line= at
      // all.
      if (!read_decimal(t.value("line"), t.value_len("line"), 0xFFFFFFFFu, &v)) return false;
      b.line = static_cast<std::uint32_t>(v);
      return true;
    }
    // The flag takes the result of the read, which also decides whether the walk goes on. A
    // repeated keyword overwrites the earlier value.
    if (t.is("size")) return b.has_size = read_offset(t, "size", &b.size);
    return true;
  });
  if (!ok) return false;
  *out = b;
  return true;
}

bool parse_ypart(const unsigned char *line, int len, yenc_part *out) {
  len = text_len(line, len);
  if (yenc_line_kind(line, len) != yenc_kind::part) return false;
  yenc_part p;
  const bool ok = each_keyword(line, len, nullptr, [&](const token &t) {
    if (t.is("begin")) return p.has_begin = read_offset(t, "begin", &p.begin);
    if (t.is("end")) return p.has_end = read_offset(t, "end", &p.end);
    return true;
  });
  if (!ok) return false;
  *out = p;
  return true;
}

bool parse_yend(const unsigned char *line, int len, yenc_end *out) {
  len = text_len(line, len);
  if (yenc_line_kind(line, len) != yenc_kind::end) return false;
  yenc_end e;
  const bool ok = each_keyword(line, len, nullptr, [&](const token &t) {
    if (t.is("size")) return e.has_size = read_offset(t, "size", &e.size);
    if (t.is("part")) return read_count(t, "part", &e.part);
    // Zero is a possible CRC, so the flag alone says whether one was given.
    if (t.is("pcrc32")) return e.has_pcrc32 = read_crc(t, "pcrc32", &e.pcrc32);
    if (t.is("crc32")) return e.has_crc32 = read_crc(t, "crc32", &e.crc32);
    return true;
  });
  if (!ok) return false;
  *out = e;
  return true;
}
