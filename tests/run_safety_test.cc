// What a run guarantees beyond one tidy run: the file that makes deleting
// the pieces safe is on stable storage first (pinned through the file
// layer's call log), a piece that changed after its read is not deleted,
// two runs in one directory never lose a piece, and closed standard streams
// or a file size limit end in a clean result or one error line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/fault.h"
#include "support/encode.h"
#include "support/in_process.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using files = std::map<std::string, std::string>;

constexpr int PIECES = 3;

std::string merge_text() {
  std::string text;
  for (int k = 1; k <= PIECES; ++k) text += part_name(k) + "..  done\n";
  return text + "\n";
}

class RunSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    pieces_ = make_pieces(payload_, "OUT.BIN", encoding::uu_grave, PIECES);
    dir_.write_pieces(pieces_);
  }
  void TearDown() override { fault_clear(); }

  const std::string payload_ = random_payload(80000, 41);
  std::vector<std::string> pieces_;
  scratch_dir dir_;
};

// Before the first piece is deleted the file that replaces the pieces (the
// output, or temp.uue under -ND) is flushed, then put in place, then its
// directory entry flushed. Runs that delete nothing flush nothing.
TEST_F(RunSafety, TheResultIsFlushedBeforeThePiecesAreDeleted) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  dir_.write("IN.UUE", encode_file(payload_, "NM.BIN", encoding::uu_grave));
  struct flush_case {
    std::vector<std::string> args;
    bool deletes;
  };
  const flush_case cases[] = {
      {{}, true}, {{"-ND"}, true}, {{"-NK"}, false}, {{"-ND", "-NK"}, false},
      {{"IN.UUE", "-NM"}, false},
  };
  for (const flush_case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " " + a;
    SCOPED_TRACE("quilta" + shown);
    dir_.write_pieces(pieces_);
    fault_clear();
    fault_log_start();
    run_result r = run_in_process(dir_.path(), c.args);
    std::vector<fault_log_entry> log = fault_log();
    fault_clear();
    EXPECT_EQ(r.status, 0) << r.out;

    std::vector<std::size_t> syncs;
    std::size_t first_delete = log.size(), last_rename = log.size();
    int last_write_handle = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].op == FOP_SYNC) syncs.push_back(i);
      if (log[i].op == FOP_DELETE && first_delete == log.size()) first_delete = i;
      if (log[i].op == FOP_RENAME && first_delete == log.size()) last_rename = i;
      if (log[i].op == FOP_WRITE) last_write_handle = log[i].handle;
    }
    if (!c.deletes) {
      EXPECT_TRUE(syncs.empty());
      EXPECT_EQ(first_delete, log.size());
      continue;
    }
    ASSERT_EQ(syncs.size(), 2u);
    ASSERT_LT(first_delete, log.size());
    // The file last written, that is the result, then its directory.
    EXPECT_EQ(log[syncs[0]].handle, last_write_handle);
    EXPECT_LT(syncs[0], last_rename);
    EXPECT_EQ(log[syncs[1]].handle, -1);
    EXPECT_LT(last_rename, syncs[1]);
    EXPECT_LT(syncs[1], first_delete);
  }
}

// A piece that changed after the merge read it (still being written, or
// replaced) holds lines the output lacks: the removal stops at it with one
// error line, and it and the pieces after it stay.
TEST_F(RunSafety, APieceChangedAfterItsReadIsNotDeleted) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  struct change_case {
    const char *what;
    void (*change)();
    std::string (*changed)(const std::string &);
  };
  const change_case cases[] = {
      {"grown",
       [] {
         std::FILE *f = std::fopen("PART.002", "ab");
         std::fputs("more lines\r\n", f);
         std::fclose(f);
       },
       [](const std::string &old) { return old + "more lines\r\n"; }},
      {"replaced by a file of the same size",
       [] {
         fs::copy_file("PART.002", "replacement");
         fs::rename("replacement", "PART.002");
       },
       [](const std::string &old) { return old; }},
  };
  for (const change_case &c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write_pieces(pieces_);
    fault_clear();
    fault_arm_action(FOP_DELETE, 1, c.change);
    run_result r = run_in_process(dir_.path(), {});
    fault_clear();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + merge_text() + "uuDecoding temp.uue --> OUT.BIN..\n\n" +
                         "Removing segments 1-3.. \n\n\rPART.002: Access denied\n");
    files left = dir_.snapshot();
    EXPECT_FALSE(left.count("PART.001"));
    EXPECT_EQ(left["PART.002"], c.changed(pieces_[1]));
    EXPECT_EQ(left["PART.003"], pieces_[2]);
    EXPECT_TRUE(left["OUT.BIN"] == payload_);
    for (const char *name : {"OUT.BIN", "temp.uue"}) fs::remove(dir_.file(name));
  }
}

// Two runs started together in one directory: whatever the interleaving,
// they never both report success, and every piece is either still on disk
// as it was or the decoded file is there, whole. Nothing else is left.
TEST_F(RunSafety, TwoRunsAtOnceNeverBothSucceedNorLoseAPiece) {
  int outcomes[3] = {0, 0, 0};  // trials by the number of runs that succeeded
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    // Built before the fork: the child only calls what is safe there.
    std::vector<std::string> words = program_words(QUILTA_BIN);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t runs[2];
    for (pid_t &pid : runs) {
      pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
      }
    }
    int ok = 0;
    for (pid_t pid : runs) {
      int wstatus = 0;
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
      ASSERT_TRUE(WIFEXITED(wstatus));
      ASSERT_LE(WEXITSTATUS(wstatus), 1);
      ok += WEXITSTATUS(wstatus) == 0;
    }
    EXPECT_LE(ok, 1);
    files left = dir_.snapshot();
    const bool output_whole = left.count("OUT.BIN") && left["OUT.BIN"] == payload_;
    for (int k = 1; k <= PIECES; ++k) {
      auto it = left.find(part_name(k));
      if (it == left.end()) EXPECT_TRUE(output_whole) << part_name(k) << " gone";
      else EXPECT_EQ(it->second, pieces_[k - 1]) << part_name(k) << " changed";
    }
    for (const auto &[name, bytes] : left)
      EXPECT_TRUE(name == "OUT.BIN" || name == "temp.uue" || name.rfind("PART.", 0) == 0) << name;
    ++outcomes[ok];
  }
  std::printf("trials with 0, 1, 2 runs succeeding: %d %d %d\n", outcomes[0], outcomes[1],
              outcomes[2]);
}

// Started with standard input, output or error closed, no file the run
// opens takes their place: the console text goes nowhere else, and the
// result is the usual one.
TEST_F(RunSafety, ClosedStandardStreamsChangeNothing) {
  SKIP_ON_WINDOWS_TARGET("descriptors 0 to 2 closed by the shell are POSIX's; a Windows program"
                         " starts with its standard handles, which io_start makes sure exist");
  const std::string console = BANNER + merge_text() + "uuDecoding temp.uue --> OUT.BIN..\n\n" +
                              "Removing segments 1-3.. done\n";
  const files result = {{"OUT.BIN", payload_},
                        {"temp.uue", encode_file(payload_, "OUT.BIN", encoding::uu_grave)}};
  struct stream_case {
    const char *redirections;
    bool sees_console;
  };
  const stream_case cases[] = {{"<&- 2>&-", true}, {"<&- >&- 2>&-", false}, {">&-", false}};
  for (const stream_case &c : cases) {
    SCOPED_TRACE(c.redirections);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    // Through the emulator of a cross build, as every run of the program.
    std::vector<std::string> sh = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirections};
    for (const std::string &word : program_words(QUILTA_BIN)) sh.push_back(word);
    run_result r = run_program("/bin/sh", dir_.path(), sh);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.sees_console ? console : "");
    EXPECT_TRUE(dir_.snapshot() == result);
  }
}

// Under a file size limit the write that passes it fails and is reported
// with one error line; nothing is decoded over or removed.
TEST_F(RunSafety, AFileSizeLimitEndsInOneErrorLine) {
  SKIP_ON_WINDOWS_TARGET("a file size limit (ulimit -f, SIGXFSZ) is POSIX's");
  for (const char *args : {"", "-ND", "-NK"}) {
    SCOPED_TRACE(args);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    // 32 KiB: the merged file of 80000 bytes passes it in its second batch.
    std::vector<std::string> sh = {"-c", "ulimit -f 64; exec \"$0\" \"$@\""};
    for (const std::string &word : program_words(QUILTA_BIN)) sh.push_back(word);
    if (*args != '\0') sh.push_back(args);
    run_result r = run_program("/bin/sh", dir_.path(), sh);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002.. \rtemp.uue: Unknown error\n");
    files left = dir_.snapshot();
    for (int k = 1; k <= PIECES; ++k) EXPECT_EQ(left[part_name(k)], pieces_[k - 1]);
    EXPECT_EQ(left.size(), static_cast<std::size_t>(PIECES) + 1);  // and a partial temp.uue
  }
}

}  // namespace
