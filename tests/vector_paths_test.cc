// Whole runs of the program on every vector path this processor runs, chosen
// the way only the tests can: the same pieces give the same console text and
// the same file on each, the scalar path among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/vector_path.h"
#include "support/encode.h"
#include "support/in_process.h"
#include "support/run.h"

namespace {

// Puts the program back on the processor's own path, whatever a test chose.
struct path_choice {
  explicit path_choice(vector_path path) { choose_vector_path(path); }
  ~path_choice() { choose_vector_path(best_vector_path()); }
  path_choice(const path_choice &) = delete;
  path_choice &operator=(const path_choice &) = delete;
};

TEST(VectorPaths, EveryPathRebuildsTheSameFile) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  // Lines of every count, accents for zero, and pieces cut anywhere: both
  // the common lines the kernels decode and the lines judged one at a time.
  const std::string payload = random_payload(45 * 700 + 17, 18);
  for (encoding enc : {encoding::uu_grave, encoding::uu_space, encoding::xx}) {
    SCOPED_TRACE(enc == encoding::xx ? "xx" : enc == encoding::uu_grave ? "uu" : "uu, spaces");
    const std::vector<std::string> pieces = make_pieces(payload, "OUT.BIN", enc, 3);
    std::string console_on_scalar;
    for (vector_path path : runnable_vector_paths()) {
      SCOPED_TRACE(vector_path_name(path));
      const path_choice on(path);
      EXPECT_EQ(chosen_vector_path(), path);
      scratch_dir dir;
      dir.write_pieces(pieces);
      const run_result r = run_in_process(dir.path(), {"-NK"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(dir.read("OUT.BIN") == payload) << "the output differs from the payload";
      if (path == vector_path::scalar) console_on_scalar = r.out;
      else EXPECT_EQ(r.out, console_on_scalar);
    }
  }
  EXPECT_EQ(chosen_vector_path(), best_vector_path());
}

}  // namespace
