// Runs of sharutils' uuencode -m.
#include "support/uuencode_m.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include "support/run.h"

// Finds uuencode by walking PATH in order, then runs it on a payload in a scratch directory and
// puts the caller's mode into the header line it printed.
std::string uuencode_path() {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/uuencode";
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
      return candidate;
  }
  return "";
}

std::string uuencode_m(const std::string &payload, const std::string &name,
                       const std::string &mode) {
  const scratch_dir dir;
  dir.write("payload", payload);
  const run_result r = run_program(uuencode_path(), dir.path(), {"-m", "payload", name});
  if (r.status != 0 || r.out.rfind("begin-base64 ", 0) != 0)
    throw std::runtime_error("uuencode -m failed");
  // The mode is the payload file's; the tests choose their own.
  const std::size_t mode_end = r.out.find(' ', 13);
  // Offset 13 is just past "begin-base64 ", so mode_end is the space after the mode. With mode
  // 644, "begin-base64 600 a.bin" becomes "begin-base64 644 a.bin" and the rest stays as printed.
  return "begin-base64 " + mode + r.out.substr(mode_end);
}

