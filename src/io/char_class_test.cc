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

}  // namespace
