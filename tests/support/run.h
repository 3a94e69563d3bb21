// Black-box support: a scratch directory per test, its files, and runs of
// the built program inside it.
#ifndef QUILTA_TESTS_SUPPORT_RUN_H_
#define QUILTA_TESTS_SUPPORT_RUN_H_

#include <map>
#include <string>
#include <vector>

// A flush mark for tests that run the stages in process: batches of 24 KiB,
// so that a test crosses the mark with little data. The program's own is
// OUT_FLUSH_MARK; a run of quilta_faulty takes it from the plan ("batch=").
constexpr int SMALL_FLUSH_MARK = 24 * 1024 - 1;

// A fresh directory under the system's temp dir, removed with its contents.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // Every entry (not "." and "..") with its contents; directories map to "<dir>".
  std::map<std::string, std::string> snapshot() const;
  // Writes pieces as PART.001, PART.002, ...
  void write_pieces(const std::vector<std::string> &pieces) const;

 private:
  std::string path_;
};

struct run_result {
  std::string out;  // everything the program printed on standard output
  int status;       // exit status, or -1 when it did not exit normally
};

// Runs the program binary with args in dir; env entries ("NAME=value") are
// added to the environment. quilta and quilta_faulty of a cross build run
// under its emulator; any other binary runs on the host.
run_result run_program(const std::string &binary, const std::string &dir,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &env = {});

// The words that start binary: the emulator's command line for a program
// under test of a build for another machine (QUILTA_EMULATOR, words split by
// spaces), then the program. Host tools such as cat and groff run as they are.
std::vector<std::string> program_words(const std::string &binary);

// quilta itself, and quilta with the fault plan given (see fault_parse).
run_result run_quilta(const scratch_dir &dir, const std::vector<std::string> &args);
// quilta-split, the tool that makes pieces of saved articles.
run_result run_split(const scratch_dir &dir, const std::vector<std::string> &args);
run_result run_quilta_faulty(const scratch_dir &dir, const std::vector<std::string> &args,
                             const std::string &fault_plan);

// The console text of a Windows program (standard output in text mode: a
// line end is CR LF) with every CR LF as the LF that was printed; a line end
// without its CR fails the test. run_program gives quilta's text of a
// Windows build this way, so that every test compares what was printed.
std::string console_text_as_lf(const std::string &out);

// Skips the test when the program under test is a Windows program run under
// wine and the test cannot tell anything of it (it needs what only a POSIX
// host has, or runs the program in the test process); reason says why.
#define SKIP_ON_WINDOWS_TARGET(reason)                                      \
  do {                                                                      \
    if (QUILTA_TARGET_WINDOWS) GTEST_SKIP() << "not on Windows: " << (reason); \
  } while (0)

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);

// "PART.%03u" of piece k, counted from 1.
std::string part_name(int k);

// The banner every run prints first.
extern const std::string BANNER;

#endif  // QUILTA_TESTS_SUPPORT_RUN_H_
