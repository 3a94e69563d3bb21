// In-process runs: standard output goes to a scratch file for the length of
// the run, so the test reads exactly the bytes a user would have seen.
#include "support/in_process.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "io/file_ops.h"
#include "shell/program.h"

namespace {

// The descriptors the process has open, from /proc/self/fd.
int open_descriptors() {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace

run_result run_in_process(const std::string &dir, const std::vector<std::string> &args) {
  int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) throw std::runtime_error("cannot open the current directory");
  std::FILE *capture = std::tmpfile();
  if (capture == nullptr) throw std::runtime_error("tmpfile failed");
  std::fflush(stdout);
  int saved_out = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);

  std::vector<std::string> words = {"quilta"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  run_result result{"", -1};
  if (chdir(dir.c_str()) == 0) {
    const int descriptors = open_descriptors();
    result.status = quilta_main(static_cast<int>(words.size()), argv.data());
    // Every run closes what it opened and leaves the file layer's tables
    // empty, whatever failed in it.
    EXPECT_EQ(open_descriptors(), descriptors) << "descriptors left open by the run";
    EXPECT_TRUE(io_tables_empty()) << "the file layer's tables outlived the run";
  }
  std::fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_out);
  bool back = fchdir(home) == 0;
  close(home);

  std::rewind(capture);
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, capture)) > 0) result.out.append(buf, got);
  std::fclose(capture);
  if (!back) throw std::runtime_error("cannot return to the test's directory");
  return result;
}
