// The tests' yEnc encoder.
#include "support/yenc_encode.h"

#include <zlib.h>

#include <cstdio>

// Turns a payload into yEnc postings: yenc_posting cuts it into contiguous parts, has
// yenc_data_lines encode each one, and frames the result with header and trailer lines. The
// checksums are taken over the raw bytes, before encoding. One style serves the whole posting, so
// the line= in the headers agrees with the length at which data lines are ended.
std::uint32_t yenc_crc(const std::string &data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()),
                                          static_cast<uInt>(data.size())));
}

std::string yenc_data_lines(const std::string &data, const yenc_style &style) {
  std::string out, line;
  const auto end_line = [&] {
    // Done when the line is complete, so the added dot does not count towards style.line.
    if (style.dot_stuff && !line.empty() && line[0] == '.') line.insert(line.begin(), '.');
    out += line + style.eol;
    line.clear();
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned char o = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
    const bool first = line.empty(), last = i + 1 == data.size() ||
                                            static_cast<int>(line.size()) + 1 >= style.line;
    bool escape = o == 0 || o == '\n' || o == '\r' || o == '=';
    if (style.escape_more)
      escape = escape || o == '\t' || ((first || last) && o == ' ') || (first && o == '.');
    if (escape) {
      // Byte 19 becomes 61, which is '=', and so is written as '=' and '}' (61 + 64 = 125).
      line += '=';
      line += static_cast<char>(o + 64);
    } else {
      line += static_cast<char>(o);
    }
    if (static_cast<int>(line.size()) >= style.line) end_line();
  }
  if (!line.empty()) end_line();
  return out;
}

std::vector<std::string> yenc_posting(const std::string &payload, const std::string &name,
                                      int parts, const yenc_style &style) {
  std::vector<std::string> out;
  const std::size_t size = payload.size();
  const std::size_t n = static_cast<std::size_t>(parts);
  char text[256];
  for (int k = 1; k <= parts; ++k) {
    // Each part begins where the one before ended: 10 bytes in 3 parts give 0 to 3, 3 to 6 and 6
    // to 10, so the division loses no byte.
    const std::size_t begin = static_cast<std::size_t>(k - 1) * size / n;
    const std::size_t end = static_cast<std::size_t>(k) * size / n;
    const std::string data = payload.substr(begin, end - begin);
    std::string post;
    if (parts == 1) {
      std::snprintf(text, sizeof text, "=ybegin line=%d size=%zu name=", style.line, size);
      post = text + name + style.eol + yenc_data_lines(data, style);
      std::snprintf(text, sizeof text, "=yend size=%zu crc32=%08x", data.size(), yenc_crc(data));
      post += text + style.eol;
    } else {
      std::snprintf(text, sizeof text, "=ybegin part=%d total=%d line=%d size=%zu name=", k,
                    parts, style.line, size);
      post = text + name + style.eol;
      // =ypart counts bytes from 1 and includes the last, so only begin is raised: offsets 3 to 6
      // are written as begin=4 end=6.
      std::snprintf(text, sizeof text, "=ypart begin=%zu end=%zu", begin + 1, end);
      post += text + style.eol + yenc_data_lines(data, style);
      std::snprintf(text, sizeof text, "=yend size=%zu part=%d pcrc32=%08x", data.size(), k,
                    yenc_crc(data));
      post += text;
      if (k == parts) {
        std::snprintf(text, sizeof text, " crc32=%08x", yenc_crc(payload));
        post += text;
      }
      post += style.eol;
    }
    out.push_back(post);
  }
  return out;
}
