// Shared pieces of the fuzz targets: reading a target's options from the
// front of its input, in-memory files the file layer can read and write by
// handle, and the check that turns a broken property into a crash that
// libFuzzer (or the replay main) reports.
#ifndef QUILTA_FUZZ_FUZZ_SUPPORT_H_
#define QUILTA_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>

// Option bytes taken from the front of an input; past its end every byte
// reads as 0, so a short input is still a valid one.
struct byte_source {
  const std::uint8_t *at;
  const std::uint8_t *end;

  std::uint8_t take() { return at < end ? *at++ : 0; }
  std::uint16_t take16() {
    std::uint16_t low = take();
    return static_cast<std::uint16_t>(low | take() << 8);
  }
  std::size_t left() const { return static_cast<std::size_t>(end - at); }
};

// An anonymous in-memory file (slot 0 to 3, reused from input to input)
// holding exactly size bytes of data, positioned at its start. The handle is
// an ordinary descriptor, so file_read and file_write work on it unchanged.
std::int16_t memory_file(int slot, const std::uint8_t *data, std::size_t size);

// Every byte of the memory file's current content.
std::size_t memory_file_read_all(std::int16_t handle, std::uint8_t *buf, std::size_t size);

// Sends standard output to /dev/null: the program's console text is not
// what these targets check, and printing it would slow them down.
void silence_stdout();

// The number of descriptors the process has open, from /proc/self/fd: the
// same before and after a whole run, which must leave none open.
int open_descriptors();

// Reports a broken property and aborts, so the input is kept as a finding.
[[noreturn]] void fuzz_fail(const char *target, const char *what);

#define FUZZ_CHECK(target, cond)                 \
  do {                                           \
    if (!(cond)) fuzz_fail(target, #cond);       \
  } while (0)

#endif  // QUILTA_FUZZ_FUZZ_SUPPORT_H_
