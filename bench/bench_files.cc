// Scratch files for the micro-benchmarks.
#include "bench_files.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>  // write, close, unlink

#include "io/buffers.h"
#include "support/encode.h"

// Puts the given bytes in a uniquely named temp file that lasts as long as the object, and
// supplies the reader, writer and uu text the benchmarks share. A failed create or write ends the
// process, so a constructed bench_file holds all its bytes.
bench_file::bench_file(const std::string &bytes) : size_(bytes.size()) {
  const char *tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/quilta-bench-XXXXXX";
  // mkstemp fills in the X's inside name itself, so path_ can be set only after this call.
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  // write may take fewer bytes than asked, so done carries on from there; empty bytes skip the
  // loop and leave an empty file.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      std::perror("write");
      std::exit(1);
    }
    done += static_cast<std::size_t>(put);
  }
  close(fd);
  path_ = name;
}

bench_file::~bench_file() { unlink(path_.c_str()); }

line_reader bench_reader;
output_buffer bench_writer;

void bench_take_buffers() {
  // The null test lets every benchmark call this first; later calls keep the buffers already
  // taken.
  if (bench_reader.in_buf == nullptr) bench_reader.in_buf = io_alloc(IO_BUF_SIZE);
  if (bench_writer.out_buf == nullptr) bench_writer.out_buf = io_alloc(OUT_BUF_SIZE);
}

std::string bench_uu_lines(std::size_t payload_len) {
  std::string text;
  for (const std::string &line :
       encode_data_lines(random_payload(payload_len, 6), encoding::uu_grave))
    text += line;
  return text;
}
