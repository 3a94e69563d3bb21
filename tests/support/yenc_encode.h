// A plain yEnc encoder for the tests, written apart from the decoder it
// checks: data lines of any length, with or without the optional escapes,
// and whole postings of one or several parts, which tests then damage.
#ifndef QUILTA_TESTS_SUPPORT_YENC_ENCODE_H_
#define QUILTA_TESTS_SUPPORT_YENC_ENCODE_H_

#include <cstdint>
#include <string>
#include <vector>

struct yenc_style {
  int line = 128;            // characters a line holds before its escape may end it
  std::string eol = "\r\n";  // the line end
  bool escape_more = false;  // also escape tab, and space and '.' at a line's edges
  bool dot_stuff = false;    // a line that begins with '.' gets another, as a news server does
};

// The data lines of data.
std::string yenc_data_lines(const std::string &data, const yenc_style &style = {});

// The CRC-32 of data, as zlib gives it.
std::uint32_t yenc_crc(const std::string &data);

// A posting of payload under name cut into parts parts as even as can be
// (a single-part posting without part= when parts is 1), each part
// =ybegin, =ypart, the data lines, =yend with pcrc32= (crc32= of the whole
// file in the last part), with no text around.
std::vector<std::string> yenc_posting(const std::string &payload, const std::string &name,
                                      int parts, const yenc_style &style = {});

#endif  // QUILTA_TESTS_SUPPORT_YENC_ENCODE_H_
