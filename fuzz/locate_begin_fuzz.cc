// Fuzz target: locate_begin over a random file of 0 to 5000 bytes, asking
// for the begin line's position or for the first data byte's. Checked: a
// found name is bytes of 32 and above, not ending in a space, ended by a NUL
// inside the BEGIN_NAME_MAX + 1 byte buffer (ASan watches its end), and
// stands in the window as the rest of its begin line up to a line end or a
// control byte; the position lies inside the window, at a begin line when
// that is asked for, and the profile is xx where the first line from there
// on that fits as data of either encoding starts with 'h' or fits xx and
// not uu (where none fits, xx when the data start with 'h'). A call that finds nothing leaves the name
// buffer and the profile as they were, with position 0.
//
// Input: [flags byte: bit 0 = at_begin_line] file...
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "format/data_line.h"
#include "format/locate_begin.h"
#include "io/buffers.h"
#include "io/fault.h"

namespace {

constexpr const char *TARGET = "locate_begin";
constexpr std::size_t FILE_MAX = 5000;
constexpr unsigned char UNTOUCHED = 0x5A;

// Printable as the start of the data may be: ASCII 32 to 155 and the
// accented letters 160 to 168, written out apart from the class table.
bool print_byte(unsigned char c) { return (c >= 32 && c <= 155) || (c >= 160 && c <= 168); }

// A line fits the encoding: data_line says so, or in uu a short line does
// once its trailing blanks count as the spaces they are.
bool fits(const unsigned char *line, int len, std::int16_t xx) {
  const data_line_shape shape = data_line(line, len, xx);
  if (shape.fit == DATA_FITS) return true;
  return !xx && shape.fit == DATA_SHORT &&
         shape.chars + shape.blanks >= data_chars_needed(shape.count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  const std::int16_t at_begin_line = src.take() & 1;
  const std::uint8_t *file = src.at;
  const std::size_t file_size = std::min(src.left(), FILE_MAX);
  const std::size_t window = std::min<std::size_t>(file_size, BEGIN_WINDOW);

  fault_clear();
  std::int16_t handle = memory_file(0, file, file_size);
  // A profile no call sets, to see whether a failed call left it alone.
  encoding_profile profile{2, '?', '?'};
  std::vector<char> name(BEGIN_NAME_MAX + 1, static_cast<char>(UNTOUCHED));
  std::int32_t position = -1;
  std::int16_t found =
      locate_begin("PART.001", name.data(), handle, &position, at_begin_line, &profile);

  if (!found) {
    FUZZ_CHECK(TARGET, position == 0);
    FUZZ_CHECK(TARGET, profile.xx_mode == 2 && profile.full_line_char == '?' &&
                           profile.zero_line_char == '?');
    for (char c : name) FUZZ_CHECK(TARGET, static_cast<unsigned char>(c) == UNTOUCHED);
    return 0;
  }
  FUZZ_CHECK(TARGET, found == 1);
  std::size_t len = 0;
  while (len <= BEGIN_NAME_MAX && name[len] != 0) ++len;
  FUZZ_CHECK(TARGET, len >= 1 && len <= BEGIN_NAME_MAX);
  for (std::size_t i = 0; i < len; ++i) FUZZ_CHECK(TARGET, static_cast<unsigned char>(name[i]) >= 32);
  FUZZ_CHECK(TARGET, name[0] != ' ' && name[len - 1] != ' ');
  // uu, xx, base64 behind begin-base64, or a yEnc posting behind =ybegin.
  const bool base64 = profile.base64 == 1, yenc = profile.yenc == 1;
  FUZZ_CHECK(TARGET, (profile.xx_mode == 0 && profile.full_line_char == 'M' &&
                      profile.zero_line_char == '`' && !base64 && !yenc) ||
                         (profile.xx_mode == 1 && profile.full_line_char == 'h' &&
                          profile.zero_line_char == '+' && !base64 && !yenc) ||
                         (profile.xx_mode == 0 && base64 != yenc));
  FUZZ_CHECK(TARGET, position >= 0 && static_cast<std::size_t>(position) <= window);

  if (at_begin_line) {
    const std::size_t at = static_cast<std::size_t>(position);
    const char *const opening = yenc ? "=ybegin" : base64 ? "begin-base64 " : "begin ";
    const std::size_t opening_len = std::strlen(opening);
    FUZZ_CHECK(TARGET, at + opening_len <= window &&
                           std::memcmp(file + at, opening, opening_len) == 0);
    FUZZ_CHECK(TARGET, at == 0 || file[at - 1] == '\r' || file[at - 1] == '\n');
    // The name is copied from this begin line, behind its mode, and only
    // spaces or a byte that ends a name follow it there.
    bool seen = false;
    for (std::size_t from = at + opening_len; from + len <= window && !seen; ++from) {
      if (std::memcmp(file + from, name.data(), len) != 0) continue;
      std::size_t after = from + len;
      while (after < window && file[after] == ' ') ++after;
      seen = after == window || file[after] < 32;
    }
    FUZZ_CHECK(TARGET, seen);
  } else if (!base64 && !yenc) {
    const std::size_t at = static_cast<std::size_t>(position);
    bool xx_sign = at < window && file[at] == 'h';
    for (std::size_t from = at; from < window;) {
      std::size_t end = from;
      while (end < window && file[end] != '\r' && file[end] != '\n') ++end;
      const unsigned char *line = file + from;
      const int line_len = static_cast<int>(end - from);
      const bool uu = fits(line, line_len, 0), xx = fits(line, line_len, 1);
      if (uu || xx) {
        xx_sign = xx && (!uu || line[0] == 'h');
        break;
      }
      from = end + 1;
    }
    FUZZ_CHECK(TARGET, (profile.xx_mode == 1) == xx_sign);
    // Data starts at a printable byte that is not a space, or at the window's end.
    if (at < window) FUZZ_CHECK(TARGET, print_byte(file[at]) && file[at] != ' ');
  }
  return 0;
}
