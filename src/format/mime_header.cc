// The MIME header reader: fields gathered line by line, then their values
// and parameters read once the header has ended.
#include "format/mime_header.h"

#include <cstring>

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }
unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Whether the len bytes at text are word (lower case) in any case.
bool same_word(const unsigned char *text, int len, const char *word) {
  const int n = static_cast<int>(std::strlen(word));
  if (len != n) return false;
  for (int i = 0; i < n; ++i)
    if (lower(text[i]) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One parameter of a field: its attribute and its value as written, the
// quotes of a quoted string left out but its escapes still in.
struct param_span {
  const unsigned char *attr;
  int attr_len;
  const unsigned char *value;
  int value_len;
  bool quoted;
};

// The parameter at *at (up to end), which moves behind it; false when no
// parameter is left. A parameter without '=' is passed over.
bool next_param(const unsigned char **at, const unsigned char *end, param_span *p) {
  const unsigned char *src = *at;
  for (;;) {
    while (src < end && (is_blank(*src) || *src == ';')) ++src;
    if (src == end) {
      *at = src;
      return false;
    }
    p->attr = src;
    while (src < end && *src != '=' && *src != ';') ++src;
    const unsigned char *attr_end = src;
    while (attr_end > p->attr && is_blank(attr_end[-1])) --attr_end;
    p->attr_len = static_cast<int>(attr_end - p->attr);
    if (src == end || *src == ';') continue;
    ++src;
    while (src < end && is_blank(*src)) ++src;
    p->quoted = src < end && *src == '"';
    if (p->quoted) {
      p->value = ++src;
      while (src < end && *src != '"') src += *src == '\\' && src + 1 < end ? 2 : 1;
      p->value_len = static_cast<int>(src - p->value);
      // Whatever stands between the closing quote and the next ';' is no
      // part of the value.
      while (src < end && *src != ';') ++src;
    } else {
      p->value = src;
      while (src < end && *src != ';') ++src;
      const unsigned char *value_end = src;
      while (value_end > p->value && is_blank(value_end[-1])) --value_end;
      p->value_len = static_cast<int>(value_end - p->value);
    }
    *at = src;
    return true;
  }
}

// Where the parameters of a field start: behind the first ';'.
const unsigned char *params_start(const unsigned char *value, int len) {
  const void *semi = std::memchr(value, ';', static_cast<std::size_t>(len));
  return semi != nullptr ? static_cast<const unsigned char *>(semi) : value + len;
}

// Copies a parameter's value to out, the escapes of a quoted string taken
// out; returns the bytes written.
int copy_value(const param_span &p, unsigned char *out) {
  if (!p.quoted) {
    std::memcpy(out, p.value, static_cast<std::size_t>(p.value_len));
    return p.value_len;
  }
  int n = 0;
  for (int i = 0; i < p.value_len; ++i) {
    if (p.value[i] == '\\' && i + 1 < p.value_len) ++i;
    out[n++] = p.value[i];
  }
  return n;
}

// Percent-decodes the len bytes at text in place ("%XX" with two hex
// digits is one byte; any other '%' stays as it is); returns the new length.
int percent_decode(unsigned char *text, int len) {
  int n = 0;
  for (int i = 0; i < len; ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < len && (hi = hex_value(text[i + 1])) >= 0 &&
        (lo = hex_value(text[i + 2])) >= 0) {
      text[n++] = static_cast<unsigned char>(hi * 16 + lo);
      i += 2;
    } else {
      text[n++] = text[i];
    }
  }
  return n;
}

// Takes the "charset'language'" in front of an RFC 2231 value out of the len
// bytes at text, in place; returns the new length. A value without both
// quotes is taken whole.
int drop_charset(unsigned char *text, int len) {
  const void *first = std::memchr(text, '\'', static_cast<std::size_t>(len));
  if (first == nullptr) return len;
  const unsigned char *after = static_cast<const unsigned char *>(first) + 1;
  const int rest = len - static_cast<int>(after - text);
  const void *second = std::memchr(after, '\'', static_cast<std::size_t>(rest));
  if (second == nullptr) return len;
  const unsigned char *from = static_cast<const unsigned char *>(second) + 1;
  const int n = len - static_cast<int>(from - text);
  std::memmove(text, from, static_cast<std::size_t>(n));
  return n;
}

// How an attribute as written matches the one looked for.
enum param_form : int {
  FORM_NONE,      // another attribute
  FORM_PLAIN,     // attribute
  FORM_EXTENDED,  // attribute*
  FORM_SECTION,   // attribute*N, or attribute*N* (extended)
};

param_form form_of(const param_span &p, const char *attribute, int *section, bool *extended) {
  const int n = static_cast<int>(std::strlen(attribute));
  if (p.attr_len < n || !same_word(p.attr, n, attribute)) return FORM_NONE;
  if (p.attr_len == n) return FORM_PLAIN;
  const unsigned char *rest = p.attr + n;
  int rest_len = p.attr_len - n;
  if (rest[0] != '*') return FORM_NONE;
  if (rest_len == 1) return FORM_EXTENDED;
  ++rest;
  --rest_len;
  *extended = rest[rest_len - 1] == '*';
  if (*extended) --rest_len;
  if (rest_len == 0 || rest_len > 3) return FORM_NONE;
  int number = 0;
  for (int i = 0; i < rest_len; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return FORM_NONE;
    number = number * 10 + (rest[i] - '0');
  }
  *section = number;
  return FORM_SECTION;
}

// A parameter's value as a number of 1 to 65535; 0 when it is none.
std::uint16_t param_number(const unsigned char *value, int len, const char *attribute) {
  unsigned char digits[MIME_FIELD_MAX];
  const int n = mime_param(value, len, attribute, digits);
  if (n <= 0) return 0;
  unsigned number = 0;
  for (int i = 0; i < n; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    number = number * 10 + (digits[i] - '0');
    if (number > 65535) return 0;
  }
  return static_cast<std::uint16_t>(number);
}

}  // namespace

void mime_main_value(const unsigned char *value, int len, char *out, int out_size) {
  const unsigned char *src = value;
  const unsigned char *src_end = params_start(value, len);
  while (src < src_end && is_blank(*src)) ++src;
  while (src_end > src && is_blank(src_end[-1])) --src_end;
  int n = 0;
  while (src < src_end && n < out_size - 1) out[n++] = static_cast<char>(lower(*src++));
  out[n] = 0;
}

int mime_param(const unsigned char *value, int len, const char *attribute, unsigned char *out) {
  const unsigned char *at = params_start(value, len);
  const unsigned char *const end = value + len;
  param_span plain{}, extended{};
  bool has_plain = false, has_extended = false;
  param_span sections[MIME_SECTIONS_MAX + 1];
  bool section_seen[MIME_SECTIONS_MAX + 1] = {};
  bool section_extended[MIME_SECTIONS_MAX + 1] = {};
  param_span p;
  while (next_param(&at, end, &p)) {
    int section = 0;
    bool is_extended = false;
    switch (form_of(p, attribute, &section, &is_extended)) {
      case FORM_PLAIN:
        if (!has_plain) plain = p;
        has_plain = true;
        break;
      case FORM_EXTENDED:
        if (!has_extended) extended = p;
        has_extended = true;
        break;
      case FORM_SECTION:
        if (section <= MIME_SECTIONS_MAX && !section_seen[section]) {
          sections[section] = p;
          section_seen[section] = true;
          section_extended[section] = is_extended;
        }
        break;
      case FORM_NONE:
        break;
    }
  }
  if (has_extended) {
    const int n = drop_charset(out, copy_value(extended, out));
    return percent_decode(out, n);
  }
  if (section_seen[0]) {
    int n = 0;
    for (int s = 0; s <= MIME_SECTIONS_MAX && section_seen[s]; ++s) {
      int piece = copy_value(sections[s], out + n);
      if (section_extended[s]) {
        if (s == 0) piece = drop_charset(out + n, piece);
        piece = percent_decode(out + n, piece);
      }
      n += piece;
    }
    return n;
  }
  return has_plain ? copy_value(plain, out) : -1;
}

void mime_header_reader::reset() {
  open_ = FIELD_NONE;
  type_.seen = disposition_.seen = encoding_.seen = false;
  type_.cut = disposition_.cut = encoding_.cut = false;
  type_.len = disposition_.len = encoding_.len = 0;
  fields_ = mime_fields{};
}

mime_header_reader::held_field &mime_header_reader::held(field_kind kind) {
  return kind == FIELD_TYPE ? type_ : kind == FIELD_DISPOSITION ? disposition_ : encoding_;
}

void mime_header_reader::add(field_kind kind, const unsigned char *text, int len) {
  held_field &f = held(kind);
  const int room = MIME_FIELD_MAX - f.len;
  if (len > room) {
    f.cut = true;
    len = room;
  }
  std::memcpy(f.bytes + f.len, text, static_cast<std::size_t>(len));
  f.len += len;
}

bool mime_header_reader::line(const unsigned char *line, int len) {
  while (len > 0 && is_line_end(line[len - 1])) --len;
  if (len == 0) {
    finish();
    return true;
  }
  if (is_blank(line[0])) {
    // A fold: the line, its leading blank kept, goes on with the field.
    if (open_ != FIELD_NONE) add(open_, line, len);
    return false;
  }
  open_ = FIELD_NONE;
  const void *colon = std::memchr(line, ':', static_cast<std::size_t>(len));
  if (colon == nullptr) return false;
  const int name_len = static_cast<int>(static_cast<const unsigned char *>(colon) - line);
  field_kind kind = FIELD_NONE;
  if (same_word(line, name_len, "content-type"))
    kind = FIELD_TYPE;
  else if (same_word(line, name_len, "content-disposition"))
    kind = FIELD_DISPOSITION;
  else if (same_word(line, name_len, "content-transfer-encoding"))
    kind = FIELD_ENCODING;
  if (kind == FIELD_NONE || held(kind).seen) return false;
  held(kind).seen = true;
  open_ = kind;
  add(kind, line + name_len + 1, len - name_len - 1);
  return false;
}

void mime_header_reader::finish() {
  open_ = FIELD_NONE;
  mime_fields &f = fields_;
  f = mime_fields{};
  mime_main_value(type_.bytes, type_.len, f.type, sizeof f.type);
  char encoding[MIME_TYPE_MAX + 1];
  mime_main_value(encoding_.bytes, encoding_.len, encoding, sizeof encoding);
  f.base64 = std::strcmp(encoding, "base64") == 0;
  if (!type_.cut) {
    // The name is read last: its room serves the boundary first.
    unsigned char *const scratch = f.name;
    const int b = mime_param(type_.bytes, type_.len, "boundary", scratch);
    if (b > 0 && b <= MIME_BOUNDARY_MAX) {
      std::memcpy(f.boundary, scratch, static_cast<std::size_t>(b));
      f.boundary_len = b;
    }
    const int id = mime_param(type_.bytes, type_.len, "id", f.id);
    f.id_len = id > 0 ? id : 0;
    f.number = param_number(type_.bytes, type_.len, "number");
    f.total = param_number(type_.bytes, type_.len, "total");
  }
  int name = -1;
  if (!disposition_.cut)
    name = mime_param(disposition_.bytes, disposition_.len, "filename", f.name);
  if (name <= 0 && !type_.cut) name = mime_param(type_.bytes, type_.len, "name", f.name);
  f.name_len = name > 0 ? name : 0;
}
