// Byte classes shared by the line reader and the begin-line locator.
#ifndef QUILTA_IO_CHAR_CLASS_H_
#define QUILTA_IO_CHAR_CLASS_H_

#include <cstdint>

// Set for CR (13) and LF (10) only.
constexpr std::uint8_t CC_EOL = 0x10;
// Set for the bytes 32 to 155 and 160 to 168: ASCII printables, 127 and the
// accented letters of code page 437.
constexpr std::uint8_t CC_PRINT = 0x40;
// A byte with both bits would be taken for a line end by one caller and for
// text by the other.
static_assert(CC_EOL != 0 && CC_PRINT != 0 && (CC_EOL & CC_PRINT) == 0);

// Class bits of every byte; always index it with an unsigned char.
extern const std::uint8_t char_class[256];

#endif  // QUILTA_IO_CHAR_CLASS_H_
