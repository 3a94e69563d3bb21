// Another program holding a file open for writing, as a download in progress
// does: hold_open NAME opens NAME for writing, shared for reading and
// writing as such programs open it, prints "held" once it has it, and keeps
// it open until its standard input ends.
#include <cstdio>

#include <windows.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: hold_open NAME\n", stderr);
    return 2;
  }
  HANDLE h = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  CloseHandle(h);
  return 0;
}
