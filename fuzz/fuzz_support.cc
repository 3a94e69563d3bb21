// Host side of the fuzz support: memfd files and the failure report.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>     // open of /dev/null
#include <sys/mman.h>  // memfd_create
#include <unistd.h>    // ftruncate, pwrite, pread, lseek, dup2

namespace {

// Keeps up to four in-memory files across inputs and aborts the process on a failure. A slot is -1
// until memory_file first uses it, then keeps one descriptor that later calls empty and refill;
// memory_file_read_all copies content back without moving the file position.
int slots[4] = {-1, -1, -1, -1};

}  // namespace

std::int16_t memory_file(int slot, const std::uint8_t *data, std::size_t size) {
  if (slots[slot] < 0) slots[slot] = memfd_create("quilta-fuzz", MFD_CLOEXEC);
  int fd = slots[slot];
  // Emptying first keeps a longer earlier input from leaving its tail behind a shorter one.
  if (fd < 0 || ftruncate(fd, 0) != 0) fuzz_fail("support", "memfd_create");
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) fuzz_fail("support", "pwrite");
    done += static_cast<std::size_t>(put);
  }
  // pwrite leaves the offset alone, so the last user's position must be reset here.
  lseek(fd, 0, SEEK_SET);
  return static_cast<std::int16_t>(fd);
}

std::size_t memory_file_read_all(std::int16_t handle, std::uint8_t *buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = pread(handle, buf + done, size - done, static_cast<off_t>(done));
    if (got < 0) fuzz_fail("support", "pread");
    // The file ended before size bytes, so the count returned is smaller.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void silence_stdout() {
  // Text already buffered must go out before descriptor 1 changes.
  std::fflush(stdout);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
}

void fuzz_fail(const char *target, const char *what) {
  std::fprintf(stderr, "%s: property broken: %s\n", target, what);
  std::abort();
}

int open_descriptors() {
  std::error_code ec;
  int n = 0;
  // The count includes the descriptor the iterator itself holds open, equally in each call.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}
