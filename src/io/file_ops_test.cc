// The file layer on real files in a scratch directory: results, error
// numbers and what each operation leaves on disk; the errno table; the
// sharing, link and case rules this host needs; and the fault seam itself.
#include "io/file_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "io/fault.h"
#include "io/host_errors.h"
#include "support/io_fixture.h"

namespace fs = std::filesystem;

namespace {

// A value no operation stores, to see that last_error was left alone.
constexpr std::int16_t UNTOUCHED = 77;

std::string read_all(std::int16_t handle) {
  std::string out;
  char buf[1000];
  int got;
  while ((got = file_read(handle, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
  return out;
}

using FileOps = io_test;

// A created file is new and empty, open for reading and writing, and takes
// its name only when committed; closed uncommitted, it goes, and the file
// that had the name is as it was.
TEST_F(FileOps, CreateMakesANewFileThatTakesTheNameOnlyAtCommit) {
  for (bool existed : {false, true}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(std::string(existed ? "existing file" : "new file") +
                   (commit ? ", committed" : ", closed"));
      fs::remove(dir().file("out.bin"));
      if (existed) dir().write("out.bin", "old contents\r\n");
      const auto before = dir().snapshot();
      last_error = UNTOUCHED;
      std::int16_t h = track(file_create("out.bin"));
      ASSERT_GE(h, 0);
      EXPECT_EQ(file_write(h, "abc\r\n", 5), 5);
      EXPECT_EQ(file_seek(h, 1), 1);
      EXPECT_EQ(read_all(h), "bc\r\n");
      // Until then the name is untouched; the new file has a hidden name.
      EXPECT_EQ(dir().exists("out.bin"), existed);
      if (existed) {
        EXPECT_EQ(dir().read("out.bin"), "old contents\r\n");
      }
      if (commit) {
        EXPECT_EQ(commit_tracked(h, false), 0);
        EXPECT_EQ(dir().read("out.bin"), "abc\r\n");
        EXPECT_EQ(dir().snapshot().size(), 1u);
      } else {
        EXPECT_EQ(close_tracked(h), 0);
        EXPECT_EQ(dir().snapshot(), before);
      }
      EXPECT_EQ(last_error, UNTOUCHED);
    }
  }
}

// A hard link planted under the name keeps its old contents: the new file
// replaces the name, it never writes through the old inode.
TEST_F(FileOps, CommitReplacesTheNameNotALinkedFile) {
  dir().write("kept", "other file");
  ASSERT_EQ(link(dir().file("kept").c_str(), dir().file("temp.uue").c_str()), 0);
  std::int16_t h = track(file_create("temp.uue"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "new", 3), 3);
  EXPECT_EQ(commit_tracked(h, true), 0);
  EXPECT_EQ(dir().read("temp.uue"), "new");
  EXPECT_EQ(dir().read("kept"), "other file");
}

// A commit that must not replace (a failed merge's record): it takes a
// free name, and leaves a taken one as it was, with no new file behind.
TEST_F(FileOps, CommitNewTakesOnlyAFreeName) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "free");
    fs::remove(dir().file("temp.uue"));
    if (taken) dir().write("temp.uue", "whole");
    last_error = UNTOUCHED;
    std::int16_t h = file_create("temp.uue");
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "part", 4), 4);
    EXPECT_EQ(file_commit_new(h), taken ? -1 : 0);
    EXPECT_EQ(last_error, taken ? DOS_FILE_EXISTS : UNTOUCHED);
    EXPECT_EQ(dir().snapshot(), (std::map<std::string, std::string>{
                                    {"temp.uue", taken ? "whole" : "part"}}));
  }
}

// The lock of the set is one per directory: while this run holds it another
// holder is kept out, and a run finding it held is refused.
TEST_F(FileOps, TheSetLockKeepsASecondHolderOut) {
  const int other = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(file_lock_set(), 0);
  EXPECT_EQ(file_lock_set(), 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  file_unlock_set();
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  last_error = UNTOUCHED;
  EXPECT_EQ(file_lock_set(), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  close(other);
  EXPECT_EQ(file_lock_set(), 0);
  file_unlock_set();
}

TEST_F(FileOps, CreateUsesMode0666LessTheUmask) {
  for (mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(mask);
    const std::string name = std::to_string(mask) + ".new";
    mode_t old = umask(mask);
    std::int16_t h = track(file_create(name.c_str()));
    umask(old);
    ASSERT_GE(h, 0);
    ASSERT_EQ(commit_tracked(h, false), 0);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
}

TEST_F(FileOps, CreateNeverFollowsALink) {
  // A link planted under the output name must not send the output to its
  // target, whether the target exists or not.
  dir().write("target", "keep me");
  fs::create_symlink("target", dir().file("to_file"));
  fs::create_symlink("missing", dir().file("dangling"));
  for (const char *link : {"to_file", "dangling"}) {
    SCOPED_TRACE(link);
    last_error = 0;
    EXPECT_EQ(track(file_create(link)), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  EXPECT_EQ(dir().read("target"), "keep me");
  EXPECT_FALSE(dir().exists("missing"));
  EXPECT_TRUE(fs::is_symlink(dir().file("to_file")));
}

TEST_F(FileOps, FailuresStoreTheirNumber) {
  dir().write("plain", "x");
  fs::create_directory(dir().file("sub"));
  struct failing_call {
    const char *what;
    std::int16_t (*call)();
    std::int16_t dos_error;
  };
  const failing_call cases[] = {
      {"open a missing file", [] { return file_open("nothing.here"); }, DOS_FILE_NOT_FOUND},
      {"open in a missing directory", [] { return file_open("nodir/x"); }, DOS_FILE_NOT_FOUND},
      {"open through a file", [] { return file_open("plain/x"); }, DOS_PATH_NOT_FOUND},
      {"open a directory", [] { return file_open("sub"); }, DOS_ACCESS_DENIED},
      {"create in a missing directory", [] { return file_create("nodir/x"); }, DOS_FILE_NOT_FOUND},
      {"create over a directory", [] { return file_create("sub"); }, DOS_ACCESS_DENIED},
      {"create an empty name", [] { return file_create(""); }, DOS_FILE_NOT_FOUND},
      {"delete a missing file", [] { return file_delete("nothing.here"); }, DOS_FILE_NOT_FOUND},
      {"delete a directory", [] { return file_delete("sub"); }, DOS_ACCESS_DENIED},
  };
  for (const failing_call &c : cases) {
    SCOPED_TRACE(c.what);
    last_error = 0;
    EXPECT_EQ(track(c.call()), -1);
    EXPECT_EQ(last_error, c.dos_error);
  }
  EXPECT_TRUE(fs::is_directory(dir().file("sub")));
  EXPECT_EQ(dir().read("plain"), "x");
}

TEST_F(FileOps, OpenReadsFromTheStartToTheEnd) {
  dir().write("in.txt", "hello\r\nworld");
  std::int16_t h = track(file_open("in.txt"));
  ASSERT_GE(h, 0);
  char buf[64];
  EXPECT_EQ(file_read(h, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(file_read(h, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "\r\nworld");
  last_error = UNTOUCHED;
  EXPECT_EQ(file_read(h, buf, sizeof buf), 0);
  EXPECT_EQ(file_read(h, buf, sizeof buf), 0);
  EXPECT_EQ(last_error, UNTOUCHED);
}

TEST_F(FileOps, SeekMovesFromTheStart) {
  dir().write("in.txt", "0123456789");
  std::int16_t h = track(file_open("in.txt"));
  ASSERT_GE(h, 0);
  char c;
  for (std::int32_t at : {7, 2, 0, 9}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(file_seek(h, at), at);
    ASSERT_EQ(file_read(h, &c, 1), 1);
    EXPECT_EQ(c, '0' + at);
  }
  EXPECT_EQ(file_seek(h, 50), 50);
  EXPECT_EQ(file_read(h, &c, 1), 0);
  // A failed seek gives -1 in all 32 bits, which no asked-for offset equals.
  last_error = 0;
  EXPECT_EQ(file_seek(h, -1), -1);
  EXPECT_EQ(last_error, DOS_GENERAL_FAILURE);
}

TEST_F(FileOps, BadHandlesGiveInvalidHandle) {
  dir().write("in.txt", "abc");
  std::int16_t h = file_open("in.txt");
  ASSERT_GE(h, 0);
  ASSERT_EQ(file_close(h), 0);
  char buf[4];
  last_error = 0;
  EXPECT_EQ(file_read(h, buf, 4), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  last_error = 0;
  EXPECT_EQ(file_write(h, "x", 1), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  last_error = 0;
  EXPECT_EQ(file_seek(h, 0), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  last_error = 0;
  EXPECT_EQ(file_close(h), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  // A success after a failure keeps the failure's number.
  std::int16_t again = track(file_open("in.txt"));
  EXPECT_GE(again, 0);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
}

TEST_F(FileOps, WriteToAnOpenedFileIsRefused) {
  dir().write("in.txt", "abc");
  std::int16_t h = track(file_open("in.txt"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "x", 1), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  EXPECT_EQ(dir().read("in.txt"), "abc");
}

TEST_F(FileOps, FullDiskIsAShortWriteWithoutErrorNumber) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  // The file layer creates only ordinary files, so the device is opened here.
  std::int16_t h = track(static_cast<std::int16_t>(open("/dev/full", O_WRONLY | O_CLOEXEC)));
  ASSERT_GE(h, 0);
  last_error = UNTOUCHED;
  EXPECT_EQ(file_write(h, "abc", 3), 0);
  EXPECT_EQ(last_error, UNTOUCHED);
}

TEST_F(FileOps, DeleteRemovesOnlyTheFileNamed) {
  dir().write("a", "1");
  dir().write("b", "2");
  last_error = UNTOUCHED;
  EXPECT_EQ(file_delete("a"), 0);
  EXPECT_EQ(last_error, UNTOUCHED);
  EXPECT_FALSE(dir().exists("a"));
  EXPECT_EQ(dir().read("b"), "2");
}

TEST_F(FileOps, AnOpenedFileCannotBeCreatedOverOrDeleted) {
  // Otherwise a decode whose begin line names its own input would empty it.
  dir().write("x.uue", "begin 644 x.uue\r\n");
  ASSERT_EQ(link(dir().file("x.uue").c_str(), dir().file("hard").c_str()), 0);
  std::int16_t h = track(file_open("x.uue"));
  ASSERT_GE(h, 0);
  for (const char *name : {"x.uue", "hard", "./x.uue"}) {
    SCOPED_TRACE(name);
    last_error = 0;
    EXPECT_EQ(track(file_create(name)), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
    last_error = 0;
    EXPECT_EQ(file_delete(name), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  EXPECT_EQ(dir().read("x.uue"), "begin 644 x.uue\r\n");
  // Reading still works, and a second reader is allowed.
  std::int16_t second = track(file_open("hard"));
  EXPECT_GE(second, 0);
  EXPECT_EQ(read_all(h), "begin 644 x.uue\r\n");
  EXPECT_EQ(close_tracked(second), 0);
  EXPECT_EQ(track(file_create("hard")), -1);

  // Once the last reader has closed it, the file is free again.
  EXPECT_EQ(close_tracked(h), 0);
  EXPECT_EQ(file_delete("hard"), 0);
  std::int16_t out = track(file_create("x.uue"));
  ASSERT_GE(out, 0);
  EXPECT_EQ(commit_tracked(out, false), 0);
  EXPECT_EQ(fs::file_size(dir().file("x.uue")), 0u);
}

// A file the program is writing cannot be opened for reading as well, under
// any name: a piece that is a link to "temp.uue" would otherwise be read
// back while the merge writes it, and grow it until the disk is full.
TEST_F(FileOps, AFileBeingWrittenCannotBeOpened) {
  std::int16_t out = track(file_create("temp.uue"));
  ASSERT_GE(out, 0);
  // Until its commit the new file has only its hidden name.
  std::string hidden;
  for (const auto &[name, bytes] : dir().snapshot()) hidden = name;
  ASSERT_EQ(hidden.rfind(".quilta-", 0), 0u) << hidden;
  ASSERT_EQ(link(dir().file(hidden).c_str(), dir().file("hard").c_str()), 0);
  ASSERT_EQ(symlink(hidden.c_str(), dir().file("soft").c_str()), 0);
  for (const std::string &name : {hidden, std::string("hard"), std::string("soft")}) {
    SCOPED_TRACE(name);
    last_error = 0;
    EXPECT_EQ(track(file_open(name.c_str())), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  EXPECT_EQ(close_tracked(out), 0);
  EXPECT_GE(track(file_open("hard")), 0);
}

// Another run's locks, as flock shows them: a reader (shared lock) may be
// joined by a reader but nobody may create over or delete its file; a writer
// (exclusive lock) keeps everyone out. A commit tests again, so a reader that
// came after the create still keeps its file.
TEST_F(FileOps, AnotherRunsLocksAreHonoured) {
  dir().write("x.uue", "old");
  int other = open(dir().file("x.uue").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  last_error = 0;
  EXPECT_EQ(track(file_create("x.uue")), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  last_error = 0;
  EXPECT_EQ(file_delete("x.uue"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  std::int16_t read_handle = track(file_open("x.uue"));
  EXPECT_GE(read_handle, 0);
  EXPECT_EQ(close_tracked(read_handle), 0);

  ASSERT_EQ(flock(other, LOCK_EX), 0);
  last_error = 0;
  EXPECT_EQ(track(file_open("x.uue")), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);

  ASSERT_EQ(flock(other, LOCK_UN), 0);
  std::int16_t out = track(file_create("x.uue"));
  ASSERT_GE(out, 0);
  EXPECT_EQ(file_write(out, "new", 3), 3);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  last_error = 0;
  EXPECT_EQ(commit_tracked(out, true), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  EXPECT_EQ(dir().snapshot(), (std::map<std::string, std::string>{{"x.uue", "old"}}));
  close(other);
  EXPECT_EQ(file_delete("x.uue"), 0);
}

// Only ordinary files are read or replaced: a FIFO would block or read as
// empty, a device such as /dev/zero would never end. Neither waits.
TEST_F(FileOps, FifosAndDevicesAreRefused) {
  ASSERT_EQ(mkfifo(dir().file("PART.001").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir().file("PART.002"));
  for (const char *name : {"PART.001", "PART.002"}) {
    SCOPED_TRACE(name);
    last_error = 0;
    EXPECT_EQ(track(file_open(name)), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
    last_error = 0;
    EXPECT_EQ(track(file_create(name)), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  EXPECT_TRUE(fs::is_fifo(dir().file("PART.001")));
}

TEST_F(FileOps, NamesMatchIgnoringCaseWhenNotFoundAsWritten) {
  dir().write("Part.001", "mixed");
  dir().write("pArt.001", "other mixed");
  dir().write("PART.001", "upper");
  dir().write("part.002", "lower");
  struct open_case {
    const char *name;
    const char *contents;  // null: not found
  };
  const open_case cases[] = {
      {"part.001", "upper"},        // three match: the lowest in byte order
      {"Part.001", "mixed"},        // as written comes first
      {"PART.002", "lower"},
      {"PART.003", nullptr},
      {"PART.0011", nullptr},       // a longer name is another name
      {"PART.00", nullptr},
      {"./PART.002", nullptr},      // a directory part turns the lookup off
  };
  for (const open_case &c : cases) {
    SCOPED_TRACE(c.name);
    last_error = 0;
    std::int16_t h = track(file_open(c.name));
    if (c.contents == nullptr) {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(last_error, DOS_FILE_NOT_FOUND);
      continue;
    }
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_all(h), c.contents);
    EXPECT_EQ(close_tracked(h), 0);
  }
}

TEST_F(FileOps, OnlyAsciiLettersMatchIgnoringCase) {
  // Accented capitals, and the signs next to the letters in ASCII ('@' and
  // '`', '[' and '{'), stay as they are.
  dir().write("\xC9T\xC9.TXT", "x");
  dir().write("@[1].TXT", "y");
  for (const char *name : {"\xE9t\xE9.txt", "`{1}.txt", "`[1].txt", "@{1].txt"}) {
    SCOPED_TRACE(name);
    last_error = 0;
    EXPECT_EQ(track(file_open(name)), -1);
    EXPECT_EQ(last_error, DOS_FILE_NOT_FOUND);
  }
  EXPECT_GE(track(file_open("\xC9t\xC9.txt")), 0);
  EXPECT_GE(track(file_open("@[1].txt")), 0);
}

TEST_F(FileOps, DeleteMatchesIgnoringCaseAndCreateDoesNot) {
  dir().write("Part.001", "mixed");
  dir().write("PART.001", "upper");
  EXPECT_EQ(file_delete("part.001"), 0);
  EXPECT_FALSE(dir().exists("PART.001"));
  EXPECT_EQ(dir().read("Part.001"), "mixed");

  // Names are created exactly as written, next to a name that differs in case.
  std::int16_t h = track(file_create("PART.001"));
  ASSERT_GE(h, 0);
  ASSERT_EQ(commit_tracked(h, false), 0);
  EXPECT_EQ(dir().read("Part.001"), "mixed");
  EXPECT_EQ(fs::file_size(dir().file("PART.001")), 0u);

  // A held file is refused under any of its names.
  dir().write("QUILT.UUE", "q");
  std::int16_t held = track(file_open("quilt.uue"));
  ASSERT_GE(held, 0);
  EXPECT_EQ(file_delete("Quilt.Uue"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  EXPECT_EQ(dir().read("QUILT.UUE"), "q");
}

TEST_F(FileOps, VersionIsThreeOrMore) { EXPECT_GE(os_version().major, 3); }

struct errno_case {
  int host;
  std::int16_t dos;
};

TEST(HostErrors, EveryErrnoHasItsNumber) {
  constexpr errno_case CASES[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5},  {ETXTBSY, 5},
      {ELOOP, 5},   {EBADF, 6},   {EEXIST, 80},      {EXDEV, 31},  {EINVAL, 31},
      {ENOSPC, 31}, {EBUSY, 31},  {EWOULDBLOCK, 5}, {EFBIG, 31}, {0, 31},
  };
  for (const errno_case &c : CASES) {
    for (bool writing : {false, true}) {
      SCOPED_TRACE(std::string(std::strerror(c.host)) + (writing ? " in a write" : " in a read"));
      EXPECT_EQ(dos_error_from_errno(c.host, writing), c.dos);
    }
  }
  // The device failing: MS-DOS tells a read fault from a write fault.
  EXPECT_EQ(dos_error_from_errno(EIO, false), 30);
  EXPECT_EQ(dos_error_from_errno(EIO, true), 29);
}

// A signal that lands during a blocking call: the call is retried after
// EINTR, and a write that the signal cut short goes on with the rest, so a
// busy host never turns into a failed piece. A signal that comes before the
// call has blocked makes the test pass without proving anything; it never
// makes it fail.
int alarm_wake_fd = -1;

extern "C" void on_alarm(int) {
  if (alarm_wake_fd >= 0) {
    char c = 'x';
    ssize_t put = write(alarm_wake_fd, &c, 1);
    (void)put;
  }
}

class Interrupted : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    struct sigaction act {};
    act.sa_handler = on_alarm;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no SA_RESTART: the host call comes back with EINTR
    ASSERT_EQ(sigaction(SIGALRM, &act, &old_), 0);
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    set_timer(0, 0);
    sigaction(SIGALRM, &old_, nullptr);
    alarm_wake_fd = -1;
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    io_test::TearDown();
  }
  static void set_timer(long first_us, long every_us) {
    itimerval t{};
    t.it_value.tv_usec = first_us;
    t.it_interval.tv_usec = every_us;
    setitimer(ITIMER_REAL, &t, nullptr);
  }

  int fds_[2] = {-1, -1};
  struct sigaction old_ {};
};

TEST_F(Interrupted, ReadIsRetried) {
  // The handler writes the byte the blocked read waits for.
  alarm_wake_fd = fds_[1];
  set_timer(20000, 0);
  char buf[8];
  last_error = UNTOUCHED;
  EXPECT_EQ(file_read(static_cast<std::int16_t>(fds_[0]), buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(last_error, UNTOUCHED);
}

TEST_F(Interrupted, WriteGoesOnAfterAPartialCount) {
  // A small pipe drained slowly keeps the write blocked while signals land.
  ASSERT_GE(fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
  std::string got;
  std::thread drain([this, &got] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    char buf[1024];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      usleep(200);
    }
  });
  std::string data(IO_BUF_SIZE, '\0');
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(k * 13 + k / 251);
  set_timer(500, 500);
  last_error = UNTOUCHED;
  const int put = file_write(static_cast<std::int16_t>(fds_[1]), data.data(), IO_BUF_SIZE);
  set_timer(0, 0);
  close(fds_[1]);
  fds_[1] = -1;
  drain.join();
  EXPECT_EQ(put, IO_BUF_SIZE);
  EXPECT_EQ(last_error, UNTOUCHED);
  EXPECT_TRUE(got == data) << got.size() << " bytes arrived of " << data.size();
}

// The fault seam: a test can make the n-th call of an operation fail or move
// fewer bytes, and read back the calls made, without the code above knowing.
using FaultSeam = io_test;

TEST_F(FaultSeam, FailsTheNthCallOnceOrFromThenOn) {
  dir().write("in.txt", "abcdef");
  std::int16_t h = track(file_open("in.txt"));
  ASSERT_GE(h, 0);
  fault_arm(FOP_READ, 2, DOS_READ_FAULT);
  fault_arm(FOP_SEEK, 2, 12, true);
  char c;
  EXPECT_EQ(file_read(h, &c, 1), 1);
  EXPECT_EQ(file_read(h, &c, 1), -1);
  EXPECT_EQ(last_error, DOS_READ_FAULT);
  // The failed read moved nothing: the next one goes on at "b".
  EXPECT_EQ(file_read(h, &c, 1), 1);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(file_seek(h, 4), 4);
  for (int k = 0; k < 3; ++k) {
    last_error = 0;
    EXPECT_EQ(file_seek(h, 0), -1);
    EXPECT_EQ(last_error, 12);
  }
  EXPECT_EQ(fault_hits(), 4);
  EXPECT_EQ(fault_calls(FOP_READ), 3);
  EXPECT_EQ(fault_calls(FOP_SEEK), 4);
}

TEST_F(FaultSeam, AFailedCallLeavesTheDiskAlone) {
  dir().write("keep", "k");
  fault_arm(FOP_CREATE, 1, DOS_ACCESS_DENIED);
  fault_arm(FOP_DELETE, 1, DOS_ACCESS_DENIED);
  fault_arm(FOP_OPEN, 1, DOS_TOO_MANY_OPEN);
  EXPECT_EQ(track(file_create("new")), -1);
  EXPECT_FALSE(dir().exists("new"));
  EXPECT_EQ(file_delete("keep"), -1);
  EXPECT_EQ(dir().read("keep"), "k");
  EXPECT_EQ(track(file_open("keep")), -1);
  EXPECT_EQ(last_error, DOS_TOO_MANY_OPEN);
  // The refused open holds nothing, so the file can be deleted at once.
  EXPECT_EQ(file_delete("keep"), 0);
}

TEST_F(FaultSeam, AFailedCloseStillClosesTheHandle) {
  dir().write("in.txt", "abc");
  std::int16_t h = file_open("in.txt");
  ASSERT_GE(h, 0);
  fault_arm(FOP_CLOSE, 1, DOS_INVALID_HANDLE);
  EXPECT_EQ(file_close(h), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
  // Nor does the layer still hold the file.
  EXPECT_EQ(file_delete("in.txt"), 0);
}

TEST_F(FaultSeam, ShortCountsMoveOnlyThatManyBytes) {
  dir().write("in.txt", "0123456789");
  std::int16_t in = track(file_open("in.txt"));
  std::int16_t out = track(file_create("out.txt"));
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  fault_arm_short(FOP_READ, 1, 4);
  fault_arm_short(FOP_WRITE, 1, 3);
  fault_arm_short(FOP_WRITE, 2, 50);  // more than asked: the asked count
  last_error = UNTOUCHED;
  char buf[16];
  EXPECT_EQ(file_read(in, buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(file_read(in, buf, 10), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(file_write(out, "abcdef", 6), 3);
  EXPECT_EQ(file_write(out, "XY", 2), 2);
  EXPECT_EQ(last_error, UNTOUCHED);
  ASSERT_EQ(commit_tracked(out, false), 0);
  EXPECT_EQ(dir().read("out.txt"), "abcXY");
}

TEST_F(FaultSeam, LogsEveryCallWithHandleAndCount) {
  dir().write("in.txt", "abc");
  fault_log_start();
  std::int16_t in = track(file_open("in.txt"));
  std::int16_t out = track(file_create("out.txt"));
  char buf[8];
  EXPECT_EQ(file_read(in, buf, 8), 3);
  EXPECT_EQ(file_write(out, buf, 3), 3);
  EXPECT_EQ(file_seek(in, 2), 2);
  EXPECT_EQ(close_tracked(in), 0);
  EXPECT_EQ(file_delete("in.txt"), 0);
  const auto &log = fault_log();
  ASSERT_EQ(log.size(), 15u);
  // Every check looks at the file first: the open and the new file by
  // handle, the name to be replaced and the one to be deleted by name. The
  // delete's lock is taken on a descriptor of its own, the lowest free
  // one: the input's, closed just before.
  const fault_log_entry expected[] = {
      {FOP_OPEN, -1, 0},   {FOP_STAT, in, 0},   {FOP_LOCK, in, 0},  {FOP_CREATE, -1, 0},
      {FOP_STAT, -1, 0},   {FOP_STAT, out, 0},  {FOP_LOCK, out, 0}, {FOP_READ, in, 8},
      {FOP_WRITE, out, 3}, {FOP_SEEK, in, 2},   {FOP_CLOSE, in, 0}, {FOP_DELETE, -1, 0},
      {FOP_STAT, -1, 0},   {FOP_STAT, in, 0},   {FOP_LOCK, in, 0}};
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].op, expected[i].op);
    EXPECT_EQ(log[i].handle, expected[i].handle);
    EXPECT_EQ(log[i].count, expected[i].count);
  }
}

TEST_F(FaultSeam, PlansParseAsTheFaultyProgramReadsThem) {
  ASSERT_TRUE(fault_parse("version=2,alloc:2:0,write:1:short=2,delete:1:5:persist"));
  EXPECT_EQ(os_version().major, 2);
  unsigned char *first = io_alloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(io_alloc(16), nullptr);
  io_free(first);
  std::int16_t out = track(file_create("out.txt"));
  EXPECT_EQ(file_write(out, "abc", 3), 2);
  dir().write("a", "");
  for (int k = 0; k < 2; ++k) {
    last_error = 0;
    EXPECT_EQ(file_delete("a"), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  fault_clear();
  EXPECT_GE(os_version().major, 3);
  EXPECT_EQ(file_delete("a"), 0);

  // The flush, the rename and the lock: each fails the call it belongs to.
  ASSERT_TRUE(fault_parse("sync:1:29,rename:1:5,lock:1:12"));
  dir().write("b", "b");
  last_error = 0;
  EXPECT_EQ(track(file_open("b")), -1);
  EXPECT_EQ(last_error, 12);
  std::int16_t synced = track(file_create("c"));
  ASSERT_GE(synced, 0);
  EXPECT_EQ(commit_tracked(synced, true), -1);
  EXPECT_EQ(last_error, DOS_WRITE_FAULT);
  std::int16_t renamed = track(file_create("c"));
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(commit_tracked(renamed, false), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  EXPECT_EQ(fault_hits(), 3);
  fault_clear();
  // Neither failed commit left its file: the one hidden file is out.txt's,
  // still open.
  int hidden = 0;
  for (const auto &[name, bytes] : dir().snapshot()) hidden += name.rfind(".quilta-", 0) == 0;
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(dir().snapshot().count("c"), 0u);

  for (const char *bad : {"write", "write:1", "wrote:1:5", "write:0:5", "write:x:5",
                          "delete:2:5:forever"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(fault_parse(bad));
    fault_clear();
  }
}

}  // namespace
