// The tests' encoder, written from the data line formats alone.
#include "support/encode.h"

#include <algorithm>
#include <random>

namespace {

// Turns payload bytes into the printable data lines of uu, xx or base64, and wraps them as one
// whole file or as mail-like pieces. The line maker is the common base: the file and piece
// builders add begin and end lines, and headers, around what it returns, so both carry identical
// data. Uu and xx share one path and differ in a single character mapping, while base64 branches
// off at the start. The remaining functions work on finished text or bytes, and no state is kept
// between calls.
const char XX_CHARS[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Masks to six bits itself, so callers may pass shifted values with higher bits still set. A count
// of 45 gives 'M' in uu and 'h' in xx; 0 gives a space in uu_space.
char char_of(unsigned value, encoding enc) {
  value &= 63;
  if (enc == encoding::xx) return XX_CHARS[value];
  if (value == 0 && enc == encoding::uu_grave) return '`';
  return static_cast<char>(value + 32);
}

}  // namespace

namespace {

// base64 of payload, 45 bytes (60 characters) a line, the last group
// padded, then "====".
std::vector<std::string> encode_base64_lines(const std::string &payload) {
  static const char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> lines;
  // 45 is a multiple of 3, so padding can occur only in the last data line.
  for (std::size_t at = 0; at < payload.size(); at += 45) {
    const std::size_t n = std::min<std::size_t>(45, payload.size() - at);
    std::string line;
    for (std::size_t g = 0; g < n; g += 3) {
      unsigned b[3] = {0, 0, 0};
      const std::size_t have = std::min<std::size_t>(3, n - g);
      for (std::size_t k = 0; k < have; ++k) b[k] = static_cast<unsigned char>(payload[at + g + k]);
      const unsigned v = b[0] << 16 | b[1] << 8 | b[2];
      // A group of n bytes yields n + 1 characters, then '='. The single byte 0x61 gives indexes
      // 24 and 16, so "YQ==".
      for (std::size_t i = 0; i < 4; ++i) line += i <= have ? ALPHABET[(v >> (18 - 6 * i)) & 63] : '=';
    }
    lines.push_back(line + "\r\n");
  }
  lines.push_back("====\r\n");
  return lines;
}

}  // namespace

std::vector<std::string> encode_data_lines(const std::string &payload, encoding enc) {
  if (enc == encoding::base64) return encode_base64_lines(payload);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < payload.size(); at += 45) {
    std::size_t n = std::min<std::size_t>(45, payload.size() - at);
    std::string line(1, char_of(static_cast<unsigned>(n), enc));
    for (std::size_t g = 0; g < n; g += 3) {
      // A short last group is zero-filled and still written as four characters; only the count
      // character tells how many bytes are real.
      unsigned char b[3] = {0, 0, 0};
      for (std::size_t k = 0; k < 3 && g + k < n; ++k)
        b[k] = static_cast<unsigned char>(payload[at + g + k]);
      line += char_of(b[0] >> 2, enc);
      line += char_of((b[0] << 4 | b[1] >> 4), enc);
      line += char_of((b[1] << 2 | b[2] >> 6), enc);
      line += char_of(b[2], enc);
    }
    lines.push_back(line + "\r\n");
  }
  // An empty payload yields this line alone.
  lines.push_back(std::string(1, char_of(0, enc)) + "\r\n");
  return lines;
}

std::string encode_file(const std::string &payload, const std::string &name, encoding enc,
                        const std::string &mode) {
  const bool base64 = enc == encoding::base64;
  std::string out = (base64 ? "begin-base64 " : "begin ") + mode + " " + name + "\r\n";
  for (const std::string &line : encode_data_lines(payload, enc)) out += line;
  return base64 ? out : out + "end\r\n";
}

std::vector<std::string> make_pieces(const std::string &payload, const std::string &name,
                                     encoding enc, int count, piece_style style) {
  std::vector<std::string> lines = encode_data_lines(payload, enc);
  std::vector<std::string> pieces;
  // Rounded up, so count pieces always hold every line; count must be at least 1. Five lines in
  // four pieces share out as 2, 2, 1 and 0.
  const std::size_t per = (lines.size() + static_cast<std::size_t>(count) - 1) /
                          static_cast<std::size_t>(count);
  std::size_t next = 0;
  for (int p = 1; p <= count; ++p) {
    std::string piece;
    if (style.headers) {
      piece += "Path: news.example!not-for-mail\r\n";
      piece += "From: sender@example.org (A Sender)\r\n";
      piece += "Message-ID: <piece" + std::to_string(p) + ".x@example.org>\r\n";
      piece += "MIME-Version: 1.0\r\n";
      piece += "Subject: " + name + " (" + std::to_string(p) + "/" + std::to_string(count) +
               ")\r\n\r\n";
      piece += "part " + std::to_string(p) + " of " + std::to_string(count) + "\r\n\r\n";
    }
    if (p == 1) piece += (enc == encoding::base64 ? "begin-base64 644 " : "begin 644 ") + name + "\r\n";
    for (std::size_t k = 0; k < per && next < lines.size(); ++k) piece += lines[next++];
    if (p == count) {
      while (next < lines.size()) piece += lines[next++];
      // Base64 already has its "====" among the data lines.
      if (enc != encoding::base64) piece += "end\r\n";
    }
    if (style.end_of_part) {
      piece += "--- end of part " + std::to_string(p) + " ---\r\n";
      piece += "-- \r\nA signature line\r\n";
    }
    pieces.push_back(piece);
  }
  return pieces;
}

std::string random_payload(std::size_t len, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes with every
  // library.
  std::mt19937 gen(seed);
  std::string out(len, '\0');
  for (char &c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

std::string uu_line_bytes(const std::string &chars) {
  std::string bytes;
  for (std::size_t g = 0; g + 4 <= chars.size(); g += 4) {
    unsigned v[4];
    // The mask makes space and grave accent both 0. "86)C" becomes 24, 22, 9, 35, which pack into
    // "abc". Fewer than four characters left over are ignored.
    for (int i = 0; i < 4; ++i) v[i] = static_cast<unsigned>(chars[g + i] - 32) & 63;
    bytes += static_cast<char>(v[0] << 2 | v[1] >> 4);
    bytes += static_cast<char>((v[1] << 4 | v[2] >> 2) & 0xFF);
    bytes += static_cast<char>((v[2] << 6 | v[3]) & 0xFF);
  }
  return bytes;
}

std::string strip_trailing_spaces(const std::string &text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::size_t body = end;
    while (body > start && (text[body - 1] == '\r' || text[body - 1] == '\n')) --body;
    // The first character stays even if it is a space, since a lone space is the zero-length line
    // of uu_space.
    std::size_t kept = body;
    while (kept > start + 1 && text[kept - 1] == ' ') --kept;
    out.append(text, start, kept - start);
    out.append(text, body, end - body);
    start = end;
  }
  return out;
}

std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without LF is kept as it stands, so joining the lines restores text.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string with_crlf(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks back in text, not in out, so existing CR LF pairs pass unchanged and a second call
    // alters nothing.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
