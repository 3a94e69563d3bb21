// The shipped sample: the pieces are what the tests' encoder makes of the
// payload, and a plain run turns them back into it and removes them.
#include <gtest/gtest.h>


#include "support/encode.h"
#include "support/run.h"

namespace {

TEST(Sample, PiecesAreTheEncodedPayload) {
  const std::string payload = read_file(QUILTA_SAMPLE_DIR "/QUILT.TXT");
  ASSERT_FALSE(payload.empty());
  std::vector<std::string> pieces = make_pieces(payload, "QUILT.TXT", encoding::uu_grave, 3);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(read_file(QUILTA_SAMPLE_DIR "/pieces/" + part_name(static_cast<int>(i) + 1)),
              pieces[i]);
  }
}

TEST(Sample, PlainRunRebuildsThePayload) {
  scratch_dir dir;
  for (const char *name : {"PART.001", "PART.002", "PART.003"})
    dir.write(name, read_file(std::string(QUILTA_SAMPLE_DIR) + "/pieces/" + name));
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER +
                       "PART.001..  done\nPART.002..  done\nPART.003..  done\n\n"
                       "uuDecoding temp.uue --> QUILT.TXT..\n\n"
                       "Removing segments 1-3.. done\n");
  auto files = dir.snapshot();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files["QUILT.TXT"], read_file(QUILTA_SAMPLE_DIR "/QUILT.TXT"));
  EXPECT_TRUE(files.count("temp.uue"));
}

}  // namespace
