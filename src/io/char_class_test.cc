// The byte class table against its definition, written here from the ranges
// alone: CR and LF end lines; 32 to 155 and 160 to 168 are printable.
#include "io/char_class.h"

#include <gtest/gtest.h>

namespace {

bool ends_line(int byte) { return byte == 10 || byte == 13; }

bool printable(int byte) { return (byte >= 32 && byte <= 155) || (byte >= 160 && byte <= 168); }

TEST(CharClass, EveryByteHasExactlyItsBits) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const int expected = (ends_line(byte) ? CC_EOL : 0) | (printable(byte) ? CC_PRINT : 0);
    EXPECT_EQ(char_class[byte], expected);
  }
}

TEST(CharClass, BitsAreDistinct) {
  // A byte with both bits would be taken for a line end by one caller and
  // for text by the other.
  EXPECT_NE(CC_EOL, 0);
  EXPECT_NE(CC_PRINT, 0);
  EXPECT_EQ(CC_EOL & CC_PRINT, 0);
}

}  // namespace
