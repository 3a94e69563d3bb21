// The yEnc decoder on postings made by Debian's encoders and by the tests'
// own: the bytes it gives, and every check that must fail a posting that
// was changed on the way.
#include "decode/yenc_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoder_run.h"
#include "support/encode.h"
#include "support/yenc_encode.h"
#include "support/yenc_oracle.h"

namespace {

// Builds postings, feeds them to yenc_decode as one input and compares the status and, where
// decoding should succeed, the bytes with the payload. Valid postings come from several encoders
// with sizes, part counts and line styles varied. The failing ones start from a valid posting and
// get one edit through the small string helpers, so the expected status can be tied to one check.
// Hand-written data lines at the end pin down the value of single bytes, escapes, dots and line
// ends.
class YencDecode : public DecoderTest {
 protected:
  decoded decode(const std::string &input) { return run(yenc_decode, input); }
};

// Nothing is put between the parts, so the order of the vector is the order in which the decoder
// meets them.
std::string joined(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts) all += p;
  return all;
}

// Sizes around the edges (none, a byte, a short last group of a line), one
// of several lines and one of several fills and flushes.
constexpr std::size_t SIZES[] = {0, 1, 2, 3, 4, 300000};

TEST_F(YencDecode, DebianEncodersPostingsGiveThePayload) {
  for (const char *encoder : {"sabyenc", "yenc"}) {
    for (std::size_t size : SIZES) {
      for (bool lf : {false, true}) {
        const std::string payload = random_payload(size, static_cast<unsigned>(size) + 7);
        std::vector<int> counts = {1};
        // A =ypart range whose end lies before its begin is refused, so three parts need at least
        // one byte each.
        if (size >= 3) counts.push_back(3);
        for (int parts : counts) {
          SCOPED_TRACE(std::string(encoder) + " size " + std::to_string(size) + " parts " +
                       std::to_string(parts) + (lf ? " LF" : " CR LF"));
          yenc_post_style style;
          style.encoder = encoder;
          style.parts = parts;
          style.lf = lf;
          // The name holds a space and a two-byte UTF-8 letter, so name= is read beyond plain
          // ASCII words.
          const decoded got = decode(joined(yenc_articles(payload, "a file \xc3\xbc.bin", style)));
          EXPECT_EQ(got.status, DECODE_DONE);
          // Compared as a bool, so that a mismatch prints the length and not up to 300000 binary
          // bytes.
          EXPECT_TRUE(got.out == payload) << got.out.size() << " bytes";
        }
      }
    }
  }
}

TEST_F(YencDecode, PartsWithoutTotalEndAtTheSize) {
  const std::string payload = random_payload(200000, 3);
  const std::vector<std::string> parts = uuenview_parts(payload, "old style.bin", 200);
  // At least three parts, so that one in the middle must be seen not to be the last.
  ASSERT_GE(parts.size(), 3u);
  decoded got = decode(joined(parts));
  EXPECT_EQ(got.status, DECODE_DONE);
  EXPECT_TRUE(got.out == payload);

  yenc_post_style style;
  style.parts = 4;
  // With no total= the last part is known only by its =ypart end reaching size=, here 200000.
  style.total = false;
  got = decode(joined(yenc_articles(payload, "x", style)));
  EXPECT_EQ(got.status, DECODE_DONE);
  EXPECT_TRUE(got.out == payload);
}

// The offset of a data byte in the middle of a data line of part, one
// that can be changed to another plain byte.
std::size_t plain_data_byte(const std::string &part) {
  std::size_t at = part.find("\n=ypart");
  // From the line break in front of =ypart to the one that ends it, then one further: the first
  // data byte.
  at = part.find('\n', at + 1) + 1;
  // The test flips the lowest bit, which keeps '0' to '8' within '0' to '9', so no '=', dot or
  // line end appears. A byte behind '=' is escaped and one behind a line feed starts a line, so
  // both are passed over.
  for (at += 200; at < part.size(); ++at)
    if (part[at] >= '0' && part[at] <= '8' && part[at - 1] != '=' && part[at - 1] != '\n')
      return at;
  ADD_FAILURE() << "no plain data byte";
  return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  // A pattern that is not found must fail here, or the row would run on an unchanged posting.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// text with the first digit of the CRC after key (" crc32=" or "pcrc32=")
// changed.
std::string wrong_crc(std::string text, const std::string &key) {
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  // The new digit always differs from the old one and the length stays the same, so the field
  // still parses.
  char &digit = text[at + key.size()];
  digit = digit == '0' ? '1' : '0';
  return text;
}

// text without the line that begins with prefix.
std::string without_line(std::string text, const std::string &prefix) {
  const std::size_t at = text.find("\n" + prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  // The search hit is the line feed before the line, which stays. In "a\nbc\n" it is at 1 and the
  // next at 4, so 3 characters from 2 on go: "bc" and its line feed.
  if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
  return text;
}

TEST_F(YencDecode, ChangedPostingsFailWithTheirCheck) {
  const std::string payload = random_payload(100000, 11);
  yenc_post_style style;
  style.parts = 3;
  const std::vector<std::string> parts = yenc_articles(payload, "x.bin", style);
  // The rows below index all three parts, so a wrong count has to stop the test.
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> one_byte = parts;
  // The number of decoded bytes stays the same, so the size checks pass and only the CRC can tell.
  one_byte[1][plain_data_byte(one_byte[1])] ^= 1;
  // 100000 bytes in three parts: the second holds 33333 and begins at 33334.
  const std::string part_size = "=yend size=33333 part=2";
  const std::string single = yenc_posting(payload, "x.bin", 1)[0];
  const std::string single_crc = single.substr(single.rfind("crc32=") + 6, 8);

  // Rows with the same status can reach different checks: a missing part 2 fails at part=3 where 2
  // is due, while begin=33335 fails because 33334 is due.
  const struct {
    const char *name;
    std::string input;
    std::int16_t status;
  } rows[] = {
      {"one byte changed in a part", joined(one_byte), DECODE_BAD_CRC},
      {"a part missing", parts[0] + parts[2], DECODE_PARTS_WRONG},
      {"the last part missing", parts[0] + parts[1], DECODE_PARTS_WRONG},
      {"parts out of order", parts[1] + parts[0] + parts[2], DECODE_PARTS_WRONG},
      {"a part twice", parts[0] + parts[0] + parts[1] + parts[2], DECODE_PARTS_WRONG},
      {"a wrong size= on =yend",
       parts[0] + replaced(parts[1], part_size, "=yend size=33334 part=2") + parts[2],
       DECODE_BAD_SIZE},
      {"a wrong size= on =ybegin",
       parts[0] + replaced(parts[1], "size=100000", "size=100001") + parts[2], DECODE_BAD_SIZE},
      {"a wrong size= in one part", replaced(single, "size=100000 name", "size=99999 name"),
       DECODE_BAD_SIZE},
      {"a =ypart that does not join",
       parts[0] + replaced(parts[1], "begin=33334", "begin=33335") + parts[2], DECODE_PARTS_WRONG},
      {"a part beyond total=",
       parts[0] + parts[1] + replaced(parts[2], "part=3 total=3", "part=3 total=2"),
       DECODE_PARTS_WRONG},
      {"a wrong pcrc32=", parts[0] + wrong_crc(parts[1], "pcrc32=") + parts[2], DECODE_BAD_CRC},
      {"a wrong crc32= of the file", parts[0] + parts[1] + wrong_crc(parts[2], " crc32="),
       DECODE_BAD_CRC},
      {"a wrong crc32= in one part", replaced(single, "crc32=" + single_crc, "crc32=0"),
       DECODE_BAD_CRC},
      {"a part of several without =ypart", without_line(parts[0], "=ypart") + parts[1] + parts[2],
       DECODE_DAMAGED},
      {"a =yend without size=", replaced(single, "=yend size=100000", "=yend"), DECODE_DAMAGED},
      {"a keyword line no encoder writes", replaced(single, "\r\n=yend", "\r\n=yfoo\r\n=yend"),
       DECODE_DAMAGED},
      {"a part cut short", parts[0] + parts[1].substr(0, 20000), DECODE_NO_END},
      {"a part that the next part's =ybegin follows",
       parts[0] + parts[1].substr(0, parts[1].find("=yend")) + parts[2], DECODE_NO_END},
      {"no =ybegin at all", "From: x\r\n\r\nhello\r\n", DECODE_NO_END},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // Only the status counts here, since bytes ahead of the damage may already have been decoded.
    EXPECT_EQ(decode(row.input).status, row.status);
  }
}

TEST_F(YencDecode, LinesAreReadAsTheRulesSay) {
  const std::string payload = random_payload(70000, 5);
  const struct {
    const char *name;
    yenc_style style;
  } styles[] = {
      {"lines of 128, LF", {128, "\n", false, false}},
      {"lines of 30000, longer than any line buffer", {30000, "\r\n", false, false}},
      {"one line of the whole payload", {1 << 30, "\r\n", true, false}},
      {"lines of 1 to 3 bytes: many line starts", {2, "\r\n", true, true}},
      {"optional escapes and doubled dots", {128, "\r\n", true, true}},
      {"CR alone", {61, "\r", false, true}},
  };
  for (const auto &row : styles) {
    SCOPED_TRACE(row.name);
    // One part goes without =ypart, five need it, so both ways into the data meet each line style.
    for (int parts : {1, 5}) {
      // The header lines in front must be passed over without giving bytes.
      const decoded got = decode("Subject: x\r\n\r\n" + joined(yenc_posting(payload, "x", parts, row.style)));
      EXPECT_EQ(got.status, DECODE_DONE);
      EXPECT_TRUE(got.out == payload);
    }
  }

  // Hand-made lines: what each gives.
  const struct {
    const char *name;
    std::string data;
    // Rows with a zero byte give their length, as a plain literal would end there. By the rules
    // '+' is 43 - 42 = 1, and '@' behind '=' is 64 - 106, which wraps to 0xd6.
    std::string bytes;
  } rows[] = {
      {"a byte is itself less 42", "+,\xff\x2a\r\n", std::string("\x01\x02\xd5\x00", 4)},
      {"an escape is the next byte less 106", "=@=J=M=}\r\n", std::string("\xd6\xe0\xe3\x13", 4)},
      {"an escape begins a line", "=}a\r\n=@\r\n", std::string("\x13\x37\xd6", 3)},
      {"two dots are one", "..a\r\n...\r\n", std::string("\x04\x37\x04\x04", 4)},
      {"one dot is itself", ".a\r\n.\r\n", std::string("\x04\x37\x04", 3)},
      {"an '=' before a line end gives nothing", "a=\r\nb=\n=\r\n", "\x37\x38"},
      {"empty lines give nothing", "\r\n\n\ra\r\n\r\n", "\x37"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // size= counts decoded bytes, not characters of data: "..a" and "..." give four. No CRC is
    // written, so the size is the only check on =yend.
    const std::string input = "=ybegin line=128 size=" + std::to_string(row.bytes.size()) +
                              " name=x\r\n" + row.data + "=yend size=" +
                              std::to_string(row.bytes.size()) + "\r\n";
    const decoded got = decode(input);
    EXPECT_EQ(got.status, DECODE_DONE);
    // These outputs are a few bytes long, so a mismatch can be printed in full.
    EXPECT_EQ(got.out, row.bytes);
  }
}

}  // namespace
