// The xx line decoder on small real files: pinned bytes, which lines are xx
// data and which are passed over, every way it stops, and the failures of
// reading and writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "support/decoder_run.h"
#include "support/encode.h"

namespace {

using XxDecode = DecoderTest;

// Count '1' (3 bytes) and the characters of "abc".
const std::string ABC_LINE = "1MK7X\r\n";
const std::string ABC = "abc";

struct row {
  const char *name;
  std::string input;
  std::int16_t status;
  std::string out;
};

// A full line and its 45 bytes.
const std::string FULL_LINE = "h" + std::string(60, 'z') + "\r\n";
const std::string FULL = std::string(45, '\xFF');

TEST_F(XxDecode, LinesAndStops) {
  // A line of count 'e' (42 bytes) whose data begins "nd".
  const std::string end_like = "end" + std::string(54, '+') + "\r\n";
  const row rows[] = {
      {"a whole group", ABC_LINE + "end\r\n", DECODE_DONE, ABC},
      {"a last group of two characters", "--V\r\nend\r\n", DECODE_DONE, hex("06")},
      {"count 'e' with data \"nd\" is data, not the end line", end_like + "+\r\nend\r\n",
       DECODE_DONE, hex("CE 90 00") + std::string(39, '\0')},
      {"end line after the zero line", ABC_LINE + "+\r\nend\r\n", DECODE_DONE, ABC},
      {"an end line without CR at the end of input", ABC_LINE + "+\r\nend", DECODE_DONE, ABC},
      {"the same right after the data", ABC_LINE + "end", DECODE_DONE, ABC},
      {"blank lines are passed over", FULL_LINE + "\r\n" + FULL_LINE + ABC_LINE + "\r\n\r\n+\r\nend\r\n",
       DECODE_DONE, FULL + FULL + ABC},
      {"a line that starts with a space is no zero line", ABC_LINE + " see below\r\n+\r\nend\r\n",
       DECODE_DONE, ABC},
      {"input ends where a data line is expected", FULL_LINE + ABC_LINE, DECODE_INPUT_FAILED,
       FULL + ABC},
      {"empty input", "", DECODE_INPUT_FAILED, ""},
      {"input ends after the zero line", ABC_LINE + "+\r\n", DECODE_NO_END, ABC},
      {"a data line after the zero line is not decoded", ABC_LINE + "+\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ABC},
      {"only the one line after the zero line is read", "+\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(xx_decode, r.input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.out, r.out);
  }
}

// Only a line of characters of the alphabet, as many as its count needs and
// at most one more than its groups hold, is data: a high byte is not taken
// for the character 128 below it, and a line short of its count is never
// data (xx has no spaces to lose). Any other line between a full line and
// the last one gives nothing and does not stop the decode.
TEST_F(XxDecode, LinesThatCannotBeXxDataArePassedOver) {
  const std::pair<const char *, std::string> lines[] = {
      {"a high byte inside", "1MK\xB7X\r\n"},
      {"byte 171, '+' and 128", "1MK\xABX\r\n"},
      {"byte 232, 'h' and 128, as count", "\xE8" + std::string(60, 'z') + "\r\n"},
      {"'*'", "1MK*X\r\n"},
      {"a grave accent", "1MK`X\r\n"},
      {"a space inside", "1MK X\r\n"},
      {"short of its count, a last line", "1MK\r\n"},
      {"two characters more than the count's groups", "1MK7X12\r\n"},
      {"longer than the line buffer", "1MK7X" + std::string(300, 'z') + "\r\n"},
  };
  for (const auto &[name, line] : lines) {
    SCOPED_TRACE(name);
    decoded d = run(xx_decode, FULL_LINE + line + ABC_LINE + "+\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, FULL + ABC);
  }
}

// Trailing blanks after the characters are left out, and a checksum
// character after the last group is allowed.
TEST_F(XxDecode, TrailingBlanksAndAChecksumCharacterAreAllowed) {
  for (const char *line : {"1MK7X \t \r\n", "1MK7Xz\r\n", "1MK7X\r\n"}) {
    SCOPED_TRACE(line);
    decoded d = run(xx_decode, FULL_LINE + line + "+\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, FULL + ABC);
  }
}

}  // namespace
