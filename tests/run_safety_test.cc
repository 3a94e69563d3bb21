// What a run guarantees beyond one tidy run: the file that makes deleting
// the pieces safe is on stable storage first (pinned through the file
// layer's call log), a piece that changed after its read is not deleted,
// nor any piece before it, two runs in one directory never lose a byte, a
// piece holding NUL bytes fails the merge, a signal leaves no new file
// behind, console write errors are seen, and closed standard streams or a
// file size limit end in a clean result or one error line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/fault.h"
#include "io/file_ops.h"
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
// replaced) holds lines the output lacks. Changed before the removal, it
// stops the removal before anything is deleted; changed between the check
// and its own delete, its delete refuses it, and it and the pieces after it
// stay. Either way one error line names it.
TEST_F(RunSafety, APieceChangedAfterItsReadIsNotDeleted) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  struct change_case {
    const char *what;
    void (*change)();
    std::string (*changed)(const std::string &);
  };
  const change_case changes[] = {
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
  struct when_case {
    const char *what;
    fault_op op;  // the change comes just before the nth call of op
    int nth;
    bool first_deleted;
  };
  const when_case whens[] = {
      {"before the removal (at the output's rename)", FOP_RENAME, 2, false},
      {"after the check, before its own delete", FOP_DELETE, 2, true},
  };
  for (const when_case &w : whens) {
    for (const change_case &c : changes) {
      SCOPED_TRACE(std::string(c.what) + " " + w.what);
      dir_.write_pieces(pieces_);
      fault_clear();
      fault_arm_action(w.op, w.nth, c.change);
      run_result r = run_in_process(dir_.path(), {});
      fault_clear();
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, BANNER + merge_text() + "uuDecoding temp.uue --> OUT.BIN..\n\n" +
                           "Removing segments 1-3.. \n\n\rPART.002: Access denied\n");
      files left = dir_.snapshot();
      EXPECT_EQ(left.count("PART.001") == 0, w.first_deleted);
      if (!w.first_deleted) {
        EXPECT_EQ(left["PART.001"], pieces_[0]);
      }
      EXPECT_EQ(left["PART.002"], c.changed(pieces_[1]));
      EXPECT_EQ(left["PART.003"], pieces_[2]);
      EXPECT_TRUE(left["OUT.BIN"] == payload_);
      for (const char *name : {"OUT.BIN", "temp.uue"}) fs::remove(dir_.file(name));
    }
  }
}

// A writer still appending to PART.002 while the run starts, in 20 trials:
// whenever the run read it, it has grown by the removal, which then deletes
// nothing. The run waits 50 ms before the output takes its name, so that
// the writer, however it is scheduled, appends after the read.
TEST_F(RunSafety, APieceAppendedToDuringTheRunStopsTheRemoval) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      const std::string path = dir_.file("PART.002");
      while (!stop) {
        // Never made again once the run has deleted it.
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
          const char line[] = "a line still coming in\r\n";
          EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
          close(fd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    run_result r = run_quilta_faulty(dir_, {}, "rename:2:delay=50");
    stop = true;
    writer.join();
    EXPECT_EQ(r.status, 1);
    const std::string refused = "Removing segments 1-3.. \n\n\rPART.002: Access denied\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), refused.size())), refused)
        << r.out;
    files left = dir_.snapshot();
    EXPECT_EQ(left["PART.001"], pieces_[0]);
    EXPECT_EQ(left["PART.002"].substr(0, pieces_[1].size()), pieces_[1]);
    EXPECT_EQ(left["PART.003"], pieces_[2]);
  }
}

// A download still being written, or preallocated, holds NUL bytes from
// where its data stop: the piece fails the merge under its name, whether
// the NULs follow a line end, cut a data line or come behind the end line,
// and every piece stays. The partial temp.uue is kept only where there was
// none: a whole one from before is never replaced.
TEST_F(RunSafety, APieceHoldingNulBytesFailsTheMerge) {
  struct nul_case {
    const char *what;
    int piece;  // 1-based
    std::string (*damage)(const std::string &);
    std::string console;
  };
  const nul_case cases[] = {
      {"second half NUL, cut at a line end", 2,
       [](const std::string &p) {
         std::size_t cut = p.find('\n', p.size() / 2) + 1;
         return p.substr(0, cut) + std::string(p.size() - cut, '\0');
       },
       "PART.001..  done\nPART.002.. \rPART.002: Input file error\n"},
      {"second half NUL, cut inside a data line", 2,
       [](const std::string &p) {
         return p.substr(0, p.size() / 2) + std::string(p.size() - p.size() / 2, '\0');
       },
       "PART.001..  done\nPART.002.. \rPART.002: Input file error\n"},
      {"one NUL in a data line", 1,
       [](const std::string &p) {
         std::string d = p;
         d[d.find("\nM", d.size() / 2) + 5] = '\0';
         return d;
       },
       "PART.001.. \rPART.001: Input file error\n"},
      {"NULs behind the end line", 3,
       [](const std::string &p) { return p + std::string(5000, '\0'); },
       "PART.001..  done\nPART.002..  done\nPART.003.. \rPART.003: Input file error\n"},
  };
  for (const nul_case &c : cases) {
    for (bool whole_before : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole_before ? ", temp.uue there before" : ""));
      for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      std::vector<std::string> pieces = pieces_;
      pieces[static_cast<std::size_t>(c.piece - 1)] =
          c.damage(pieces_[static_cast<std::size_t>(c.piece - 1)]);
      dir_.write_pieces(pieces);
      if (whole_before) dir_.write("temp.uue", "a whole merge\r\n");
      for (const char *args : {"", "-ND", "-NK"}) {
        SCOPED_TRACE(args);
        run_result r = run_quilta(dir_, *args ? std::vector<std::string>{args}
                                              : std::vector<std::string>{});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, BANNER + c.console);
        files left = dir_.snapshot();
        for (int k = 1; k <= PIECES; ++k)
          EXPECT_TRUE(left[part_name(k)] == pieces[static_cast<std::size_t>(k - 1)]) << k;
        ASSERT_TRUE(left.count("temp.uue"));
        if (whole_before) {
          EXPECT_EQ(left["temp.uue"], "a whole merge\r\n");
        }
        EXPECT_EQ(left.size(), static_cast<std::size_t>(PIECES) + 1);
      }
    }
  }
}

// Two runs started together in one directory, 100 trials for each pair:
// one joining run holds the set, and the other is refused at once with
// nothing read or written, or starts after it and finds its work done (no
// PART.001), or, after a run that kept the pieces, does its own work. No
// byte is ever lost: every piece is as it was or the result is whole, and
// a temp.uue left is the whole merge.
TEST_F(RunSafety, TwoRunsAtOnceNeverLoseAByte) {
  scratch_dir clean;
  clean.write_pieces(pieces_);
  ASSERT_EQ(run_quilta(clean, {"-ND", "-NK"}).status, 0);
  const std::string merged = clean.read("temp.uue");
  const std::string decoding = "uuDecoding temp.uue --> OUT.BIN..\n\n";
  const std::string removing = "Removing segments 1-3.. done\n";
  struct pair_case {
    std::vector<std::string> first, second;
  };
  const pair_case pairs[] = {{{}, {"-ND"}}, {{}, {}}, {{"-NK"}, {"-ND"}}};
  scratch_dir outs;
  for (const pair_case &p : pairs) {
    int refused = 0, found_done = 0, both_worked = 0, silent = 0;
    for (int trial = 0; trial < 100; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " of quilta" +
                   (p.first.empty() ? "" : " " + p.first[0]) + " with quilta" +
                   (p.second.empty() ? "" : " " + p.second[0]));
      for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      dir_.write_pieces(pieces_);
      // Built before the fork: the child only calls what is safe there.
      std::vector<std::vector<std::string>> words(2, program_words(QUILTA_BIN));
      words[0].insert(words[0].end(), p.first.begin(), p.first.end());
      words[1].insert(words[1].end(), p.second.begin(), p.second.end());
      std::vector<char *> argv[2];
      for (int i = 0; i < 2; ++i) {
        for (std::string &w : words[i]) argv[i].push_back(w.data());
        argv[i].push_back(nullptr);
      }
      const std::string out_path[2] = {outs.file("out1"), outs.file("out2")};
      pid_t runs[2];
      for (int i = 0; i < 2; ++i) {
        runs[i] = fork();
        ASSERT_GE(runs[i], 0);
        if (runs[i] == 0) {
          int out_fd = open(out_path[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(out_fd, STDOUT_FILENO);
          if (chdir(dir_.path().c_str()) != 0) _exit(126);
          execv(argv[i][0], argv[i].data());
          _exit(127);
        }
      }
      int status[2];
      std::string out[2];
      for (int i = 0; i < 2; ++i) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(runs[i], &wstatus, 0), runs[i]);
        ASSERT_TRUE(WIFEXITED(wstatus));
        status[i] = WEXITSTATUS(wstatus);
        out[i] = read_file(out_path[i]);
        if (QUILTA_TARGET_WINDOWS) out[i] = console_text_as_lf(out[i]);
      }
      int ok = 0;
      for (int i = 0; i < 2; ++i) {
        // Wine now and then starts a program that never runs: it prints
        // nothing, not even the banner, and touches nothing. The files are
        // still checked below; such a start is counted, not judged.
        if (QUILTA_TARGET_WINDOWS && out[i].empty()) {
          ++silent;
          continue;
        }
        const std::vector<std::string> &args = i == 0 ? p.first : p.second;
        const bool nd = !args.empty() && args[0] == "-ND", nk = !args.empty() && args[0] == "-NK";
        const std::string done =
            BANNER + merge_text() + (nd ? "" : decoding) + (nk ? "" : removing);
        if (out[i] == done) {
          EXPECT_EQ(status[i], 0);
          ++ok;
        } else if (out[i] == BANNER + "\rPART.001: Access denied\n") {
          EXPECT_EQ(status[i], 1);
          ++refused;
        } else {
          EXPECT_EQ(out[i], BANNER + "\rPART.001: File or path not found\n");
          EXPECT_EQ(status[i], 1);
          ++found_done;
        }
      }
      both_worked += ok == 2;
      files left = dir_.snapshot();
      const bool output_whole = left.count("OUT.BIN") && left["OUT.BIN"] == payload_;
      const bool merge_whole = left.count("temp.uue") && left["temp.uue"] == merged;
      for (int k = 1; k <= PIECES; ++k) {
        auto it = left.find(part_name(k));
        if (it == left.end()) EXPECT_TRUE(output_whole || merge_whole) << part_name(k) << " gone";
        else EXPECT_EQ(it->second, pieces_[k - 1]) << part_name(k) << " changed";
      }
      EXPECT_TRUE(!left.count("temp.uue") || merge_whole) << "temp.uue is not the whole merge";
      EXPECT_TRUE(!left.count("OUT.BIN") || output_whole) << "OUT.BIN is not whole";
      for (const auto &[name, bytes] : left)
        EXPECT_TRUE(name == "OUT.BIN" || name == "temp.uue" || name.rfind("PART.", 0) == 0) << name;
    }
    std::printf("second runs refused %d, finding the work done %d; trials with both working %d\n",
                refused, found_done, both_worked);
    if (silent > 0) std::printf("[ wine     ] %d silent starts, not judged\n", silent);
  }
}

// A second joining run while one holds the set is refused at once, with
// nothing read or written, whatever its switches; -NM runs, which lock only
// the files they read and write, go on beside it and beside each other.
TEST_F(RunSafety, AHeldSetRefusesJoiningRunsButNotDecodeOnlyRuns) {
  SKIP_ON_WINDOWS_TARGET("the set's lock there is a file opened with no sharing (windows_test)");
  const int dir_fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  ASSERT_EQ(flock(dir_fd, LOCK_EX | LOCK_NB), 0);
  for (int k = 0; k < 4; ++k) {
    const std::string payload = random_payload(3000, 60 + static_cast<unsigned>(k));
    dir_.write("IN" + std::to_string(k) + ".UUE",
               encode_file(payload, "NM" + std::to_string(k) + ".BIN", encoding::uu_grave));
  }
  const files before = dir_.snapshot();
  const std::vector<std::string> switch_sets[] = {{}, {"-ND"}, {"-NK"}, {"-ND", "-NK"}};
  for (const std::vector<std::string> &words : switch_sets) {
    SCOPED_TRACE(words.size());
    run_result r = run_quilta(dir_, words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "\rPART.001: Access denied\n");
    EXPECT_TRUE(dir_.snapshot() == before);
  }
  // Four -NM runs at once, as xargs -P starts them.
  std::vector<std::thread> runs;
  int status[4];
  for (int k = 0; k < 4; ++k)
    runs.emplace_back([&, k] {
      status[k] = run_quilta(dir_, {"IN" + std::to_string(k) + ".UUE", "-NM"}).status;
    });
  for (std::thread &t : runs) t.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(status[k], 0) << k;
    EXPECT_TRUE(dir_.read("NM" + std::to_string(k) + ".BIN") ==
                random_payload(3000, 60 + static_cast<unsigned>(k)));
  }
  close(dir_fd);
  // Let go, the same set joins.
  run_result r = run_quilta(dir_, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir_.read("OUT.BIN") == payload_);
}

// SIGINT, SIGTERM and SIGHUP at several points of a run, each while a new
// file is open (the run held there by the fault plan's delay): the new
// file goes, the run ends by the signal, and what was in place stays.
TEST_F(RunSafety, SignalsLeaveNoNewFile) {
  SKIP_ON_WINDOWS_TARGET("POSIX signals; a Windows run's new files are swept by the next run");
  struct point_case {
    const char *plan;
    const char *seen;   // the console text the run has printed by then
    bool merged;        // temp.uue is in place by then
  };
  const point_case points[] = {
      // In batches of 24 KiB the first write falls in the first piece.
      {"write:1:delay=10000,batch=24576", "PART.001.. ", false},
      {"rename:1:delay=10000", "PART.003..  done\n", false},
      {"rename:2:delay=10000", "uuDecoding temp.uue --> OUT.BIN..", true},
  };
  std::vector<std::string> words = program_words(QUILTA_FAULTY_BIN);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (const point_case &p : points) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(p.plan) + ", signal " + std::to_string(sig));
      for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      dir_.write_pieces(pieces_);
      const std::string plan = std::string("QUILTA_FAULT=") + p.plan;
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        putenv(const_cast<char *>(plan.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
      }
      close(out[1]);
      // Waits for the text, then for the new file beside it.
      std::string console;
      auto new_file_there = [&] {
        for (const auto &entry : fs::directory_iterator(dir_.path()))
          if (entry.path().extension() == ".new") return true;
        return false;
      };
      for (int polls = 0; polls < 2000; ++polls) {
        pollfd pfd{out[0], POLLIN, 0};
        if (poll(&pfd, 1, 5) == 1) {
          char buf[256];
          ssize_t got = read(out[0], buf, sizeof buf);
          if (got > 0) console.append(buf, static_cast<std::size_t>(got));
        }
        if (console.find(p.seen) != std::string::npos && new_file_there()) break;
      }
      EXPECT_TRUE(new_file_there()) << console;
      kill(pid, sig);
      int wstatus = 0;
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
      close(out[0]);
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
      files left = dir_.snapshot();
      for (int k = 1; k <= PIECES; ++k) EXPECT_TRUE(left[part_name(k)] == pieces_[k - 1]) << k;
      EXPECT_EQ(left.count("temp.uue"), p.merged ? 1u : 0u);
      EXPECT_EQ(left.size(), static_cast<std::size_t>(PIECES) + (p.merged ? 1 : 0));
    }
  }
}

// Console text that cannot be written is seen, but ends nothing: with
// standard output on a full device, or on a pipe whose reader is gone (as
// "quilta | head -c1" leaves it, SIGPIPE being ignored), the work is done
// and the exit status is 1.
TEST_F(RunSafety, ConsoleWriteErrorsGiveStatusOneWithTheWorkDone) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "/dev/full" : "a pipe without reader");
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    std::vector<std::string> words = program_words(QUILTA_BIN);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = full ? open("/dev/full", O_WRONLY) : out[1];
      dup2(fd, STDOUT_FILENO);
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    files left = dir_.snapshot();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(left["OUT.BIN"] == payload_);
    EXPECT_TRUE(left.count("temp.uue"));
  }
  // And as a user meets it: the run waits in its first open until head has
  // read its byte and gone.
  for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
  dir_.write_pieces(pieces_);
  std::vector<std::string> sh = {"-c", "set -o pipefail; \"$0\" \"$@\" | head -c1 >/dev/null"};
  for (const std::string &word : program_words(QUILTA_FAULTY_BIN)) sh.push_back(word);
  run_result r = run_program("/bin/bash", dir_.path(), sh, {"QUILTA_FAULT=open:1:delay=300"});
  EXPECT_EQ(r.status, 1);
  files left = dir_.snapshot();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(left["OUT.BIN"] == payload_);
}

// A run removes the new files of runs that are gone, and only those: not
// one whose run is alive, nor one whose lock a run holds, nor a name of
// another form.
TEST_F(RunSafety, ARunSweepsOnlyTheNewFilesOfRunsThatAreGone) {
  SKIP_ON_WINDOWS_TARGET("POSIX process numbers and flock");
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stray = ".quilta-" + std::to_string(gone) + "-1.new";
  const std::string locked = ".quilta-" + std::to_string(gone) + "-2.new";
  const std::string alive = ".quilta-" + std::to_string(getpid()) + "-1.new";
  const std::string other = ".quilta-" + std::to_string(gone) + "-1.new.keep";
  for (const std::string &name : {stray, locked, alive, other}) dir_.write(name, "partial");
  const int held = open(dir_.file(locked).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  run_result r = run_quilta(dir_, {"-NK"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.out;
  files left = dir_.snapshot();
  EXPECT_FALSE(left.count(stray));
  for (const std::string &name : {locked, alive, other}) EXPECT_EQ(left[name], "partial") << name;
}

// A file replaced by a run keeps its permission bits: a private temp.uue or
// output does not come back readable by everyone.
TEST_F(RunSafety, AReplacedFileKeepsItsPermissionBits) {
  SKIP_ON_WINDOWS_TARGET("POSIX permission bits");
  for (mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    for (const char *name : {"OUT.BIN", "temp.uue"}) {
      dir_.write(name, "old");
      ASSERT_EQ(chmod(dir_.file(name).c_str(), mode), 0);
    }
    run_result r = run_quilta(dir_, {"-NK"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *name : {"OUT.BIN", "temp.uue"}) {
      struct stat st;
      ASSERT_EQ(stat(dir_.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
    EXPECT_TRUE(dir_.read("OUT.BIN") == payload_);
  }
}

// A -NM file whose begin line names the file itself is never decoded over,
// whichever look at a file fails: the commit refuses the name of the file
// being read, as the create does.
TEST_F(RunSafety, ADecodeNeverReplacesItsInputWhenALookFails) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  const std::string self = encode_file(random_payload(5000, 9), "SELF.UUE", encoding::uu_grave);
  for (std::int16_t error : {DOS_FILE_NOT_FOUND, DOS_ACCESS_DENIED}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("stat " + std::to_string(nth) + " fails with " + std::to_string(error));
      for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      dir_.write("SELF.UUE", self);
      fault_clear();
      fault_arm(FOP_STAT, nth, error);
      run_result r = run_in_process(dir_.path(), {"SELF.UUE", "-NM"});
      const bool hit = fault_hits() > 0;
      fault_clear();
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE((dir_.snapshot() == files{{"SELF.UUE", self}}));
      if (!hit) break;
    }
  }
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
// with one error line; nothing is decoded over or removed. The merged file
// of 80000 bytes is one batch, written at the end of the merge: the limit
// stops it there, and the head of that batch is what temp.uue keeps.
TEST_F(RunSafety, AFileSizeLimitEndsInOneErrorLine) {
  SKIP_ON_WINDOWS_TARGET("a file size limit (ulimit -f, SIGXFSZ) is POSIX's");
  for (const char *args : {"", "-ND", "-NK"}) {
    SCOPED_TRACE(args);
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write_pieces(pieces_);
    // 32 KiB.
    std::vector<std::string> sh = {"-c", "ulimit -f 64; exec \"$0\" \"$@\""};
    for (const std::string &word : program_words(QUILTA_BIN)) sh.push_back(word);
    if (*args != '\0') sh.push_back(args);
    run_result r = run_program("/bin/sh", dir_.path(), sh);
    EXPECT_EQ(r.status, 1);
    std::string joined = merge_text();
    joined.pop_back();  // the empty line comes only after temp.uue is whole
    EXPECT_EQ(r.out, BANNER + joined + "\rtemp.uue: Unknown error\n");
    files left = dir_.snapshot();
    for (int k = 1; k <= PIECES; ++k) EXPECT_EQ(left[part_name(k)], pieces_[k - 1]);
    EXPECT_EQ(left.size(), static_cast<std::size_t>(PIECES) + 1);
    EXPECT_EQ(left["temp.uue"],
              encode_file(payload_, "OUT.BIN", encoding::uu_grave).substr(0, 32 * 1024));
  }
}

}  // namespace
