// The tests' choice of a vector path, for whole runs of the program on each
// path. Only the tests, fuzz targets and benchmarks link it.
#include "io/vector_path.h"

#include "io/line_reader.h"

void choose_vector_path(vector_path path) {
  vector_path_chosen_by_test = static_cast<int>(path) + 1;
  use_line_reader_path(path);
}
