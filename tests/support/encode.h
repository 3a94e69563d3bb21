// A plain uu and xx encoder and a splitter into mail-like pieces: the tests'
// oracle, written apart from the decoders it checks.
#ifndef QUILTA_TESTS_SUPPORT_ENCODE_H_
#define QUILTA_TESTS_SUPPORT_ENCODE_H_

#include <string>
#include <vector>

// uu with grave accents or spaces for 0, xx, and base64 as uuencode -m
// writes it (begin-base64, lines of 60 characters, "====").
enum class encoding { uu_grave, uu_space, xx, base64 };

// The data lines of payload, each ended by CR LF: full lines of 45 bytes, a
// shorter last line, then the zero-length line (for base64 "===="). No
// begin or end line.
std::vector<std::string> encode_data_lines(const std::string &payload, encoding enc);

// A whole encoded file: "begin <mode> <name>", the data lines, "end"; for
// base64 "begin-base64 <mode> <name>" and the data lines, "====" last.
std::string encode_file(const std::string &payload, const std::string &name, encoding enc,
                        const std::string &mode = "644");

struct piece_style {
  bool headers = true;       // mail headers, with Message-ID and MIME-Version lines
  bool end_of_part = true;   // "--- end of part" line and a signature behind it
};

// Splits the encoded file of payload into count pieces (PART.001 first):
// headers in front of each piece, the data lines shared out, the end line
// in the last piece.
std::vector<std::string> make_pieces(const std::string &payload, const std::string &name,
                                     encoding enc, int count, piece_style style = {});

// The bytes that the characters of a uu line stand for, four characters to
// three bytes (no count character): to make a payload whose line is chosen.
std::string uu_line_bytes(const std::string &chars);

// The lines of text, each with its line end.
std::vector<std::string> text_lines(const std::string &text);

// text with every LF that no CR comes before made CR LF.
std::string with_crlf(const std::string &text);

// Every line of text with its trailing spaces taken away, as a mailer does
// to uu written with spaces, but one character kept of a line of spaces.
std::string strip_trailing_spaces(const std::string &text);

// A payload of len pseudo-random bytes from seed.
std::string random_payload(std::size_t len, unsigned seed);

#endif  // QUILTA_TESTS_SUPPORT_ENCODE_H_
