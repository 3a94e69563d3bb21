// The plain form of the merger, for the tests, fuzz targets and benchmarks.
#include "merge/merge_parts.h"

#include "io/line_reader.h"

std::uint16_t merge_parts_ref(line_reader &in, output_buffer &out) {
  return merge_parts_with(in, out, get_line_ref, false, false);
}
