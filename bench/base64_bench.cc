// The base64 decoder on each path and its plain form, as decoders_bench.cc
// measures the uu and xx ones: base64 lines of random bytes (60 characters
// and LF, as uuencode -m writes them, and 76 with CR LF, as a mailer does)
// decoded into a scratch file that every iteration rewrites from its start.
// Bytes per second are those of the encoded input; copy_floor there is the
// floor to compare with.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_files.h"
#include "decode/base64_decode.h"
#include "format/base64_line.h"
#include "io/buffers.h"
#include "io/file_ops.h"
#include "support/encode.h"

namespace {

constexpr std::size_t PAYLOAD_LEN = 4 << 20;

// The base64 lines of a random payload of PAYLOAD_LEN bytes (a multiple of
// three, so no padding), line_chars characters a line, then "====".
std::string base64_text(std::size_t line_chars, const char *eol) {
  const std::string payload = random_payload(PAYLOAD_LEN - PAYLOAD_LEN % 3, 6);
  std::string chars;
  chars.reserve(payload.size() / 3 * 4);
  for (std::size_t at = 0; at < payload.size(); at += 3) {
    const unsigned v = static_cast<unsigned char>(payload[at]) << 16 |
                       static_cast<unsigned char>(payload[at + 1]) << 8 |
                       static_cast<unsigned char>(payload[at + 2]);
    for (int i = 0; i < 4; ++i) chars += base64_alphabet[(v >> (18 - 6 * i)) & 63];
  }
  std::string text;
  for (std::size_t at = 0; at < chars.size(); at += line_chars)
    text += chars.substr(at, line_chars) + eol;
  return text + "====" + eol;
}

const bench_file &encoded_file(int line_chars) {
  static const bench_file lf60(base64_text(60, "\n"));
  static const bench_file crlf76(base64_text(76, "\r\n"));
  return line_chars == 60 ? lf60 : crlf76;
}

const bench_file &output_file() {
  static const bench_file out("");
  return out;
}

using decoder = void (*)(line_reader &, output_buffer &, std::int16_t *);

void run_decoder(benchmark::State &state, decoder decode, int line_chars) {
  bench_take_buffers();
  const bench_file &file = encoded_file(line_chars);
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
void base64_on(line_reader &in, output_buffer &out, std::int16_t *status) {
  base64_decode_via(PATH, in, out, status);
}

// base64_decode takes the processor's best path; the baseline shows what a
// processor without AVX2 gets, the scalar one a host without vector code.
BENCHMARK_CAPTURE(run_decoder, base64_decode, base64_decode, 60);
BENCHMARK_CAPTURE(run_decoder, base64_decode_baseline, base64_on<vector_path::baseline>, 60);
BENCHMARK_CAPTURE(run_decoder, base64_decode_scalar, base64_on<vector_path::scalar>, 60);
BENCHMARK_CAPTURE(run_decoder, base64_decode_ref, base64_decode_ref, 60);
BENCHMARK_CAPTURE(run_decoder, base64_decode_76_crlf, base64_decode, 76);

}  // namespace
