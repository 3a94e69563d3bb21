// Which vector paths this processor runs, asked once.
#include "io/vector_path.h"

namespace {

#if QUILTA_HAS_AVX2
vector_path detect() {
  // The compiler's documentation asks for the init before the first test
  // wherever that test may run ahead of the library's own constructors.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? vector_path::avx2 : vector_path::baseline;
}
#endif

}  // namespace

vector_path best_vector_path() {
#if QUILTA_HAS_AVX2
  static const vector_path best = detect();
  return best;
#else
  return vector_path::baseline;
#endif
}

int vector_path_chosen_by_test = 0;

vector_path chosen_vector_path() {
  if (vector_path_chosen_by_test != 0) [[unlikely]]
    return static_cast<vector_path>(vector_path_chosen_by_test - 1);
  return best_vector_path();
}

std::vector<vector_path> runnable_vector_paths() {
  std::vector<vector_path> paths = {vector_path::scalar};
#if defined(__SSE2__)
  // Without SSE2 in the build the baseline is the scalar code once more.
  paths.push_back(vector_path::baseline);
#endif
  if (best_vector_path() == vector_path::avx2) paths.push_back(vector_path::avx2);
  return paths;
}

const char *vector_path_name(vector_path path) {
  switch (path) {
    case vector_path::scalar: return "scalar";
    case vector_path::baseline: return "baseline";
    case vector_path::avx2: return "avx2";
  }
  return "?";
}
