// The uu and xx decoders against their references and against the copy
// floor: an encoded file of random bytes decoded into a scratch file, which
// every iteration rewrites from its start, so that its pages stay in the
// cache and the file never grows. The file layer writes ordinary files
// only. Bytes per second are those of the encoded input.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_files.h"
#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "support/encode.h"

namespace {

constexpr std::size_t PAYLOAD_LEN = 4 << 20;

// The data lines alone: the decoders start at the first data line.
std::string data_lines(encoding enc) {
  std::string text;
  for (const std::string &line : encode_data_lines(random_payload(PAYLOAD_LEN, 6), enc)) text += line;
  return text + "end\r\n";
}

const bench_file &encoded_file(encoding enc) {
  static const bench_file uu(data_lines(encoding::uu_grave));
  static const bench_file xx(data_lines(encoding::xx));
  return enc == encoding::xx ? xx : uu;
}

// The scratch file the benchmarks write to.
const bench_file &output_file() {
  static const bench_file out("");
  return out;
}

using decoder = void (*)(line_reader &, output_buffer &, std::int16_t *);

void run_decoder(benchmark::State &state, decoder decode, encoding enc) {
  bench_take_buffers();
  const bench_file &file = encoded_file(enc);
  std::int16_t in = file_open(file.path().c_str());
  std::int16_t out = file_create(output_file().path().c_str());
  if (in < 0 || out < 0) state.SkipWithError("cannot open the input or create the output");
  for (auto _ : state) {
    if (file_seek(in, 0) != 0 || file_seek(out, 0) != 0) state.SkipWithError("seek failed");
    std::int16_t status = -1;
    bench_reader.start(in);
    bench_writer.start(out);
    decode(bench_reader, bench_writer, &status);
    if (status != DECODE_DONE) state.SkipWithError("decoder did not reach the end line");
  }
  file_close(in);
  file_close(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

template <vector_path PATH>
void uu_on(line_reader &in, output_buffer &out, std::int16_t *status) {
  uu_decode_via(PATH, in, out, status);
}
template <vector_path PATH>
void xx_on(line_reader &in, output_buffer &out, std::int16_t *status) {
  xx_decode_via(PATH, in, out, status);
}

// uu_decode and xx_decode take the best path of the processor; the baseline
// ones show what a processor without AVX2 gets, the scalar ones what a host
// without vector code gets.
BENCHMARK_CAPTURE(run_decoder, uu_decode, uu_decode, encoding::uu_grave);
BENCHMARK_CAPTURE(run_decoder, uu_decode_baseline, uu_on<vector_path::baseline>,
                  encoding::uu_grave);
BENCHMARK_CAPTURE(run_decoder, uu_decode_scalar, uu_on<vector_path::scalar>, encoding::uu_grave);
BENCHMARK_CAPTURE(run_decoder, uu_decode_ref, uu_decode_ref, encoding::uu_grave);
BENCHMARK_CAPTURE(run_decoder, xx_decode, xx_decode, encoding::xx);
BENCHMARK_CAPTURE(run_decoder, xx_decode_baseline, xx_on<vector_path::baseline>, encoding::xx);
BENCHMARK_CAPTURE(run_decoder, xx_decode_scalar, xx_on<vector_path::scalar>, encoding::xx);
BENCHMARK_CAPTURE(run_decoder, xx_decode_ref, xx_decode_ref, encoding::xx);

// The floor the decoders are measured against: the same reads of the input
// and the same writes of the payload's length, with nothing decoded.
void BM_copy_floor(benchmark::State &state) {
  bench_take_buffers();
  const bench_file &file = encoded_file(encoding::uu_grave);
  std::int16_t in = file_open(file.path().c_str());
  std::int16_t out = file_create(output_file().path().c_str());
  if (in < 0 || out < 0) state.SkipWithError("cannot open the input or create the output");
  std::memset(bench_writer.out_buf, 0, OUT_BUF_SIZE);
  for (auto _ : state) {
    if (file_seek(in, 0) != 0 || file_seek(out, 0) != 0) state.SkipWithError("seek failed");
    while (file_read(in, bench_reader.in_buf, IO_BUF_SIZE) > 0) {
    }
    for (std::size_t left = PAYLOAD_LEN; left > 0;) {
      const std::size_t n = left < OUT_FLUSH_MARK ? left : OUT_FLUSH_MARK;
      if (file_write(out, bench_writer.out_buf, static_cast<std::int32_t>(n)) !=
          static_cast<int>(n))
        state.SkipWithError("write failed");
      left -= n;
    }
  }
  file_close(in);
  file_close(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_copy_floor)->Name("copy_floor");

}  // namespace
