// The uu line decoder on small real files: pinned bytes, every way it stops,
// lines that cannot be uu data, short lines with and without grave accents,
// and the places a short line lacks.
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

// "#86": three bytes from two data characters; the places it lacks (spaces
// a mailer dropped) read as 0.
const std::string ABC_LINE = "#86\r\n";
const std::string ABC = hex("61 60 00");
// "#86)C": the same count with all its characters.
const std::string ABC_FIT = "#86)C\r\n";
// A full line and its 45 bytes.
const std::string FULL_LINE = std::string(1, 'M') + std::string(60, '_') + "\r\n";
const std::string FULL = std::string(45, '\xFF');

struct row {
  const char *name;
  std::string input;
  std::int16_t status;
  std::string out;
};

TEST_F(UuDecode, LinesAndStops) {
  const row rows[] = {
      {"places a short line lacks read as 0, its CR and LF too", ABC_LINE + "end\r\n",
       DECODE_DONE, ABC},
      {"a grave accent is zero like a space", "#```!\r\nend\r\n", DECODE_DONE, hex("00 00 01")},
      {"a grave accent as count is the zero line", ABC_FIT + "`\r\nend\r\n", DECODE_DONE, "abc"},
      // Where 0 is written as a grave accent no mailer strips a place.
      {"a line short of its count, then a grave accent", ABC_LINE + "`\r\nend\r\n",
       DECODE_DAMAGED, ""},
      {"a full line short of its count, then a grave accent",
       "M" + std::string(40, '_') + "\r\n" + "#``!!\r\n`\r\nend\r\n", DECODE_DAMAGED,
       std::string(30, '\xFF') + std::string(15, '\0')},
      {"a space as count is the zero line", ABC_LINE + " \r\nend\r\n", DECODE_DONE, ABC},
      {"a line that goes on after end is text", ABC_LINE + "endfile 42\r\nend \t\r\n",
       DECODE_DONE, ABC},
      {"an end line without CR at the end of input", ABC_FIT + "`\r\nend", DECODE_DONE, "abc"},
      {"the same right after the data", ABC_LINE + "end", DECODE_DONE, ABC},
      {"input ends where a data line is expected", FULL_LINE + ABC_LINE, DECODE_INPUT_FAILED,
       FULL + ABC},
      {"empty input", "", DECODE_INPUT_FAILED, ""},
      {"input ends after the zero line", ABC_FIT + "`\r\n", DECODE_NO_END, "abc"},
      {"a data line after the zero line is not decoded", ABC_FIT + "`\r\n" + ABC_FIT + "end\r\n",
       DECODE_NO_END, "abc"},
      {"empty lines after the zero line are passed over", "`\r\n\r\n\r\nend\r\n", DECODE_DONE, ""},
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

// Only a line of the count character and uu characters, as many as its
// count needs and at most one more than its groups hold, is data. Any other
// line between a full line and the last one gives nothing and does not stop
// the decode; a count of 64 or more would read past the line buffer.
TEST_F(UuDecode, LinesThatCannotBeUuDataArePassedOver) {
  const std::pair<const char *, std::string> lines[] = {
      {"blank line", "\r\n"},
      {"tab in front", "\tsee the next piece\r\n"},
      {"tab inside", "#8\t6!\r\n"},
      {"NUL in front", std::string("\0abc\r\n", 6)},
      {"high byte, negative count", "\xC8t\xE9\r\n"},
      {"byte 128", "\x80" "abc\r\n"},
      {"small letters", "#86a\r\n"},
      {"a space and text is no zero line", " SEE BELOW\r\n"},
      {"two characters more than the count's groups", "#8888!!\r\n"},
  };
  for (const auto &[name, line] : lines) {
    SCOPED_TRACE(name);
    decoded d = run(uu_decode, FULL_LINE + line + ABC_FIT + "`\r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, FULL + "abc");
  }
}

// A line short of its count is data only while no data line has shown a
// grave accent: spaces a mailer dropped stood for 0, but where 0 is written
// as a grave accent nothing was dropped, and such a line was damaged. Trailing blanks are left out before
// the count is measured, and the places they held read as 0: a tab among
// them is never decoded.
TEST_F(UuDecode, ShortLinesAreDataOnlyWithoutGraveAccents) {
  const std::string grave_full = "M" + std::string(59, '_') + "`\r\n";
  const std::string grave_out = std::string(44, '\xFF') + "\xC0";
  const row rows[] = {
      {"short full line, no accent yet", FULL_LINE + "M" + std::string(30, '_') + "\r\n" +
                                             ABC_LINE + " \r\nend\r\n",
       DECODE_DONE, FULL + std::string(22, '\xFF') + "\xF0" + std::string(22, '\0') + ABC},
      {"short full line after an accent", grave_full + "M" + std::string(30, '_') + "\r\n" +
                                              "#!!!!\r\n`\r\nend\r\n",
       DECODE_DAMAGED, grave_out},
      {"short last line after an accent", grave_full + ABC_LINE + "`\r\nend\r\n", DECODE_DAMAGED,
       grave_out},
      {"an accent in the held line counts too", "#``!!\r\n" + ABC_LINE + "end\r\n",
       DECODE_DAMAGED, ""},
      {"trailing blanks, a tab among them", "#86 \t \r\nend\r\n", DECODE_DONE, ABC},
      {"trailing blanks after a whole group", "#8888 \t\r\nend\r\n", DECODE_DONE,
       hex("61 86 18")},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(uu_decode, r.input);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.out, r.out);
  }
}

// Places a short line did not fill read as value 0, not as what an earlier,
// longer line left in the buffer: a count of 45 reads 61 places, 44 reads
// 60. With '_' (value 63) left behind, a stale read would show as 0xFF.
TEST_F(UuDecode, PlacesBeyondAShortLineReadAsZero) {
  struct {
    const char *name;
    std::string short_line, short_out;
  } rows[] = {
      {"count 45, no character", "M\r\n", std::string(45, '\0')},
      {"count 44, two characters", "L!!\r\n", hex("04 10") + std::string(42, '\0')},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    decoded d = run(uu_decode, FULL_LINE + r.short_line + " \r\nend\r\n");
    EXPECT_EQ(d.status, DECODE_DONE);
    EXPECT_EQ(d.out, FULL + r.short_out);
  }
}

// A line longer than the buffer is no data line, and stays one line: its
// overflow, here a whole data line, does not come back as a line of its own.
TEST_F(UuDecode, OverlongLineIsPassedOverAndStaysOneLine) {
  const std::string payload = random_payload(90, 7);
  std::vector<std::string> lines = encode_data_lines(payload, encoding::uu_grave);
  std::string input = "Z" + std::string(125, '~') + lines[0];
  for (std::size_t k = 1; k < lines.size(); ++k) input += lines[k];
  decoded d = run(uu_decode, input + "end\r\n");
  EXPECT_EQ(d.status, DECODE_DONE);
  EXPECT_EQ(d.out, payload.substr(45));
}

}  // namespace
