// Support for the micro-benchmarks: a scratch file filled with given bytes,
// the streams and their buffers, and lines of uu data to read.
#ifndef QUILTA_BENCH_BENCH_FILES_H_
#define QUILTA_BENCH_BENCH_FILES_H_

#include <cstdint>
#include <string>

#include "io/buffers.h"

// A file under the system's temp dir holding bytes, removed at the end.
class bench_file {
 public:
  explicit bench_file(const std::string &bytes);
  ~bench_file();
  bench_file(const bench_file &) = delete;
  bench_file &operator=(const bench_file &) = delete;

  const std::string &path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_;
};

// The streams every benchmark runs on, and their buffers, taken once for
// the whole benchmark binary by bench_take_buffers.
extern line_reader bench_reader;
extern output_buffer bench_writer;
// Takes in_buf and out_buf once for the whole benchmark binary.
void bench_take_buffers();

// Uu lines as an encoder writes them ('M', 60 characters, CR LF), for the
// readers that do not care what the lines mean.
std::string bench_uu_lines(std::size_t payload_len);

#endif  // QUILTA_BENCH_BENCH_FILES_H_
