// The xx line decoder on small real files: pinned bytes, the alphabet looked
// up by seven bits, every way it stops, short lines after long ones, and the
// failures of reading and writing.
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

TEST_F(XxDecode, LinesAndStops) {
  // A line of count 'e' (42 bytes) whose data begins "nd".
  const std::string end_like = "end" + std::string(54, '+') + "\r\n";
  std::string groups15, abc15;
  for (int k = 0; k < 15; ++k) groups15 += "MK7X", abc15 += ABC;
  const row rows[] = {
      {"a whole group", ABC_LINE + "end\r\n", DECODE_DONE, ABC},
      {"CR and LF count as zero", "1MK\r\nend\r\n", DECODE_DONE, hex("61 60 00")},
      {"a high byte counts as the character 128 below", "1MK\xB7X\r\nend\r\n", DECODE_DONE, ABC},
      {"byte 171 counts as '+'", "1MK\xABX\r\nend\r\n", DECODE_DONE, hex("61 60 23")},
      {"'*' is out of the alphabet and counts as 0", "1MK*X\r\nend\r\n", DECODE_DONE,
       hex("61 60 23")},
      {"the grave accent counts as 0", "1MK`X\r\nend\r\n", DECODE_DONE, hex("61 60 23")},
      {"byte 232 counts as 'h'", "\xE8" + groups15 + "\r\nend\r\n", DECODE_DONE, abc15},
      {"count 'e' with data \"nd\" is an end line", ABC_LINE + end_like + ABC_LINE + "end\r\n",
       DECODE_DONE, ABC},
      {"end line after the zero line", ABC_LINE + "+\r\nend\r\n", DECODE_DONE, ABC},
      {"an end line without CR at the end of input", ABC_LINE + "+\r\nend", DECODE_DONE, ABC},
      {"the same right after the data", ABC_LINE + "end", DECODE_DONE, ABC},
      {"a blank line is the zero line", ABC_LINE + "\r\nend\r\n", DECODE_DONE, ABC},
      {"so is a line that starts with a space", ABC_LINE + " see below\r\nend\r\n", DECODE_DONE,
       ABC},
      {"input ends where a data line is expected", ABC_LINE + ABC_LINE, DECODE_INPUT_FAILED,
       ABC + ABC},
      {"empty input", "", DECODE_INPUT_FAILED, ""},
      {"input ends after the zero line", ABC_LINE + "+\r\n", DECODE_NO_END, ABC},
      {"a data line after a blank line is not decoded", ABC_LINE + "\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ABC},
      {"only the one line after the zero line is read", "+\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ""},
      {"an over-long line keeps its front and stays one line",
       "1MK7X" + std::string(300, 'z') + "\r\n+\r\nend\r\n", DECODE_DONE, ABC},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(xx_decode, r.input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.out, r.out);
  }
}

// Places a short line did not fill read as value 0, not as what an earlier,
// longer line left in the buffer: the count 45 needs 61 places, 63 needs 85.
// With 'z' (value 63) left behind, a stale read would show as 0xFF.
TEST_F(XxDecode, PlacesBeyondAShortLineReadAsZero) {
  struct {
    const char *name;
    std::string long_line, short_line;
    std::size_t short_len;
  } rows[] = {
      {"count 45 after a full line", "h" + std::string(60, 'z') + "\r\n", "h\r\n", 45},
      {"count 63 after a 128-byte line", "h" + std::string(125, 'z') + "\r\n", "z\r\n", 63},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(xx_decode, r.long_line + r.short_line + "+\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, std::string(45, '\xFF') + std::string(r.short_len, '\0'));
  }
}

}  // namespace
