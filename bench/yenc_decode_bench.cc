// The yEnc decoder on each vector path against its reference, and the two
// floors it sits on: zlib's CRC-32 over the payload, and the copy floor of
// decoders_bench.cc. A posting of random bytes in lines of 128 characters,
// decoded into a scratch file that every iteration rewrites from its start.
// Bytes per second are those of the encoded input.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include "bench_files.h"
#include "decode/yenc_decode.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/yenc_encode.h"

namespace {

constexpr std::size_t PAYLOAD_LEN = 4 << 20;

const std::string &payload() {
  static const std::string bytes = random_payload(PAYLOAD_LEN, 6);
  return bytes;
}

const bench_file &encoded_file() {
  static const bench_file file(yenc_posting(payload(), "bench.bin", 1)[0]);
  return file;
}

const bench_file &output_file() {
  static const bench_file out("");
  return out;
}

using decoder = void (*)(line_reader &, output_buffer &, std::int16_t *);

void run_decoder(benchmark::State &state, decoder decode) {
  bench_take_buffers();
  const bench_file &file = encoded_file();
  std::int16_t in = file_open(file.path().c_str());
  std::int16_t out = file_create(output_file().path().c_str());
  if (in < 0 || out < 0) state.SkipWithError("cannot open the input or create the output");
  for (auto _ : state) {
    if (file_seek(in, 0) != 0 || file_seek(out, 0) != 0) state.SkipWithError("seek failed");
    std::int16_t status = -1;
    bench_reader.start(in);
    bench_writer.start(out);
    decode(bench_reader, bench_writer, &status);
    if (status != DECODE_DONE) state.SkipWithError("decoder did not check the posting done");
  }
  file_close(in);
  file_close(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

template <vector_path PATH>
void yenc_on(line_reader &in, output_buffer &out, std::int16_t *status) {
  yenc_decode_via(PATH, in, out, status);
}

BENCHMARK_CAPTURE(run_decoder, yenc_decode, yenc_decode);
BENCHMARK_CAPTURE(run_decoder, yenc_decode_baseline, yenc_on<vector_path::baseline>);
BENCHMARK_CAPTURE(run_decoder, yenc_decode_scalar, yenc_on<vector_path::scalar>);
BENCHMARK_CAPTURE(run_decoder, yenc_decode_ref, yenc_decode_ref);

// What the CRC alone costs: zlib's crc32 over the payload, in the blocks the
// decoder hands it. Bytes per second are those of the encoded input, as
// above, so that the rows compare.
void BM_crc_floor(benchmark::State &state) {
  const std::string &bytes = payload();
  for (auto _ : state) {
    uLong crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += OUT_FLUSH_MARK) {
      const std::size_t n = std::min<std::size_t>(OUT_FLUSH_MARK, bytes.size() - at);
      crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes.data() + at), static_cast<uInt>(n));
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded_file().size()));
}
BENCHMARK(BM_crc_floor)->Name("yenc_crc_floor");

}  // namespace
