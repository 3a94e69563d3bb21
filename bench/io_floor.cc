// quilta's reads and writes with nothing between them: the input read to
// its end in reads of 24576 bytes, then the payload's length written in
// writes of 1048575 bytes and one for the rest, into a new file. What a decoder
// with this I/O pattern cannot beat.
//
//   io_floor INPUT OUTPUT PAYLOAD_BYTES
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>   // open
#include <unistd.h>  // read, write, close

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor INPUT OUTPUT PAYLOAD_BYTES\n");
    return 2;
  }
  constexpr std::size_t READ_SIZE = 24576, WRITE_SIZE = 1048575;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  std::vector<char> in_buf(READ_SIZE), out_buf(WRITE_SIZE, 'x');
  while (read(in, in_buf.data(), READ_SIZE) > 0) {
  }
  for (long long left = std::atoll(argv[3]); left > 0;) {
    const std::size_t n = left < static_cast<long long>(WRITE_SIZE) ? left : WRITE_SIZE;
    if (write(out, out_buf.data(), n) != static_cast<ssize_t>(n)) {
      std::perror("write");
      return 1;
    }
    left -= static_cast<long long>(n);
  }
  return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
