// The uu line decoder on small real files: pinned bytes, every way it stops,
// lines that cannot be uu data, short lines after long ones, and the failures
// of reading and writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "support/decoder_run.h"
#include "support/encode.h"

namespace {

using UuDecode = DecoderTest;

// "#86": three bytes from two data characters, the CR and the LF.
const std::string ABC_LINE = "#86\r\n";
const std::string ABC = hex("61 7B EA");

struct row {
  const char *name;
  std::string input;
  std::int16_t status;
  std::string out;
};

TEST_F(UuDecode, LinesAndStops) {
  const row rows[] = {
      {"CR and LF serve as the third and fourth characters", ABC_LINE + "end\r\n", DECODE_DONE,
       ABC},
      {"values are not masked to six bits", "#   a\r\nend\r\n", DECODE_DONE, hex("00 00 41")},
      {"a grave accent is zero like a space", "#```a\r\nend\r\n", DECODE_DONE, hex("00 00 41")},
      {"a grave accent as count is the zero line", ABC_LINE + "`\r\nend\r\n", DECODE_DONE, ABC},
      {"a space as count is the zero line", ABC_LINE + " \r\nend\r\n", DECODE_DONE, ABC},
      {"an end line goes on with other letters", ABC_LINE + "endfile 42\r\n", DECODE_DONE, ABC},
      {"an end line without CR at the end of input", ABC_LINE + "`\r\nend", DECODE_DONE, ABC},
      {"the same right after the data", ABC_LINE + "end", DECODE_DONE, ABC},
      {"input ends where a data line is expected", ABC_LINE + ABC_LINE, DECODE_INPUT_FAILED,
       ABC + ABC},
      {"empty input", "", DECODE_INPUT_FAILED, ""},
      {"input ends after the zero line", ABC_LINE + "`\r\n", DECODE_NO_END, ABC},
      {"a data line after the zero line is not decoded", ABC_LINE + "`\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ABC},
      {"a blank line after the zero line", "`\r\n\r\nend\r\n", DECODE_NO_END, ""},
      {"only the one line after the zero line is read", "`\r\n" + ABC_LINE + "end\r\n",
       DECODE_NO_END, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(uu_decode, r.input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.out, r.out);
  }
}

// A count outside 0 to 95 cannot start a uu data line: blank lines and
// indented text copied from a piece's tail must not stop the decode, and a
// count of 96 or more would read past the line buffer.
TEST_F(UuDecode, LineWithCountOutsideDataRangeIsPassedOver) {
  const std::pair<const char *, std::string> lines[] = {
      {"blank line", "\r\n"},
      {"tab in front", "\tsee the next piece\r\n"},
      {"NUL in front", std::string("\0abc\r\n", 6)},
      {"high byte, negative count", "\xC8t\xE9\r\n"},
      {"byte 128, count 96", "\x80" "abc\r\n"},
      {"byte 159, count 127", "\x9F\r\n"},
  };
  for (const auto &[name, line] : lines) {
    SCOPED_TRACE(name);
    decoded d = run(uu_decode, ABC_LINE + line + ABC_LINE + "`\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, ABC + ABC);
  }
}

// Places a short line did not fill read as value 0, not as what an earlier,
// longer line left in the buffer: the count 45 needs 61 places, 95 needs all
// 128. With '_' (value 63) left behind, a stale read would show as 0xFF.
TEST_F(UuDecode, PlacesBeyondAShortLineReadAsZero) {
  const std::string lead_ff = hex("BE A0 00");  // CR (237) and LF (234), then zeros
  struct {
    const char *name;
    std::string long_line, short_line, short_out;
  } rows[] = {
      {"count 45 after a full line", "M" + std::string(60, '_') + "\r\n", "M\r\n",
       lead_ff + std::string(42, '\0')},
      {"count 95 after a 128-byte line", "M" + std::string(125, '_') + "\r\n", "\x7F\r\n",
       lead_ff + std::string(92, '\0')},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(uu_decode, r.long_line + r.short_line + "`\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, std::string(45, '\xFF') + r.short_out);
  }
}

// A line longer than the buffer stays one line: its first 60 characters are
// the data, and its overflow does not come back as lines of its own.
TEST_F(UuDecode, OverlongLineDecodesItsFrontAndStaysOneLine) {
  const std::string payload = random_payload(90, 7);
  std::vector<std::string> lines = encode_data_lines(payload, encoding::uu_grave);
  std::string input = lines[0].substr(0, 61) + std::string(300, 'M') + "\r\n";
  for (std::size_t k = 1; k < lines.size(); ++k) input += lines[k];
  decoded d = run(uu_decode, input + "end\r\n");
  EXPECT_EQ(d.status, DECODE_DONE);
  EXPECT_EQ(d.out, payload);
}

}  // namespace
