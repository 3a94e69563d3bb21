// The byte class table. Legend: E = CC_EOL, P = CC_PRINT, 0 = neither.
#include "io/char_class.h"

namespace {
constexpr std::uint8_t E = CC_EOL;
constexpr std::uint8_t P = CC_PRINT;
}  // namespace

const std::uint8_t char_class[256] = {
    // 0x00-0x0F: control bytes; LF (0x0A) and CR (0x0D) end lines
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, E, 0, 0, E, 0, 0,
    // 0x10-0x1F: control bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x20-0x2F: space and punctuation
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x30-0x3F: digits and punctuation
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x40-0x4F: '@' and capitals
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x50-0x5F: capitals and punctuation
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x60-0x6F: grave accent and lower case
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x70-0x7F: lower case, punctuation and 127
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x80-0x8F: accented letters of code page 437
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,
    // 0x90-0x9F: accented letters to 0x9B; 0x9C-0x9F are currency signs, not printable here
    P, P, P, P, P, P, P, P, P, P, P, P, 0, 0, 0, 0,
    // 0xA0-0xAF: accented letters to 0xA8; the rest are symbols
    P, P, P, P, P, P, P, P, P, 0, 0, 0, 0, 0, 0, 0,
    // 0xB0-0xBF: box drawing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xCF: box drawing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xD0-0xDF: box drawing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xE0-0xEF: Greek and mathematical signs
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xF0-0xFF: mathematical signs
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
