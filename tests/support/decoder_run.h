// In-process runs of a line decoder on a small real file: the fixture takes
// its own buffers, writes the input into a scratch directory, runs the
// decoder between a real open and a real create, and reads back the output.
#ifndef QUILTA_TESTS_SUPPORT_DECODER_RUN_H_
#define QUILTA_TESTS_SUPPORT_DECODER_RUN_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/buffers.h"
#include "support/run.h"

using decoder_fn = void (*)(line_reader &in, output_buffer &out, std::int16_t *status);

struct decoded {
  std::int16_t status;
  std::string out;       // the output file's bytes after the decoder returned
  std::uint16_t in_pos;  // where the line reader stood in in_buf at that moment
};

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Decodes input with decoder. A fault plan armed before the call applies
  // to the decoder's reads and writes only.
  decoded run(decoder_fn decoder, const std::string &input);

  scratch_dir dir;
  line_reader reader;
  output_buffer writer;
  // The flush mark the decoder writes under: small, so that a test crosses
  // it with little data. The program's own is OUT_FLUSH_MARK.
  int mark = SMALL_FLUSH_MARK;
};

// Bytes from hex pairs separated by spaces: hex("61 7B EA").
std::string hex(const char *pairs);

#endif  // QUILTA_TESTS_SUPPORT_DECODER_RUN_H_
