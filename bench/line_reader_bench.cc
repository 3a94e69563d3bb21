// The line reader against its reference and against the reads alone: a
// file of uu lines, read to its end by 255-byte line buffers as the merger
// does. Bytes per second are those of the file.
#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "io/line_reader.h"

namespace {

constexpr std::size_t PAYLOAD_LEN = 4 << 20;

const bench_file &lines_file() {
  static const bench_file file(bench_uu_lines(PAYLOAD_LEN));
  return file;
}

template <std::int16_t (*Reader)(line_reader &, unsigned char *, int)>
void BM_lines(benchmark::State &state) {
  bench_take_buffers();
  const bench_file &file = lines_file();
  std::int16_t in = file_open(file.path().c_str());
  unsigned char line[255];
  for (auto _ : state) {
    if (file_seek(in, 0) != 0) state.SkipWithError("seek failed");
    bench_reader.start(in);
    long lines = 0;
    while (Reader(bench_reader, line, sizeof line) > 0) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  file_close(in);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

std::int16_t get_line_fast(line_reader &in, unsigned char *line, int size) {
  return get_line(in, line, size);
}
std::int16_t get_line_plain(line_reader &in, unsigned char *line, int size) {
  return get_line_ref(in, line, size);
}
// get_line on the scalar path: what a host without vector code gets.
template <std::int16_t (*Reader)(line_reader &, unsigned char *, int)>
void BM_scalar_lines(benchmark::State &state) {
  use_line_reader_path(vector_path::scalar);
  BM_lines<Reader>(state);
  use_line_reader_path(best_vector_path());
}
BENCHMARK(BM_lines<get_line_fast>)->Name("get_line");
BENCHMARK(BM_scalar_lines<get_line_fast>)->Name("get_line_scalar");
BENCHMARK(BM_lines<get_line_plain>)->Name("get_line_ref");

// The floor: the same fills of in_buf with no line found in them.
void BM_reads_only(benchmark::State &state) {
  bench_take_buffers();
  const bench_file &file = lines_file();
  std::int16_t in = file_open(file.path().c_str());
  for (auto _ : state) {
    if (file_seek(in, 0) != 0) state.SkipWithError("seek failed");
    while (file_read(in, bench_reader.in_buf, IO_BUF_SIZE) > 0) {
    }
  }
  file_close(in);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_reads_only)->Name("reads_only");

}  // namespace
