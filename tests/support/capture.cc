// Standard output capture through a temporary file swapped in at fd 1, so
// that bytes printed by stdio and by plain writes are both caught.
#include "support/capture.h"

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

std::string capture_stdout(const std::function<void()> &body) {
  std::fflush(stdout);
  std::FILE *sink = std::tmpfile();
  if (sink == nullptr) throw std::runtime_error("tmpfile failed");
  int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
    std::fclose(sink);
    throw std::runtime_error("cannot redirect standard output");
  }
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  std::string out;
  std::rewind(sink);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, sink)) > 0) out.append(buf, got);
  std::fclose(sink);
  return out;
}
