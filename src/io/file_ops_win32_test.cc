// The file layer over its Win32 back, in the Windows build's own test
// program (run under wine): small handles, bytes kept as they are, the
// sharing of the opens against another opener, names found ignoring case,
// a piece changed after its read, and GetLastError's codes as MS-DOS
// numbers.
#include "io/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include "io/fault.h"
#include "io/host_errors.h"

namespace fs = std::filesystem;

namespace {

// A value that no expected error number here equals, set before a call so that a refusal which
// leaves last_error alone is told from one that sets it.
constexpr std::int16_t UNTOUCHED = 77;

// Each test works in a new directory of its own, made the current one, so bare names such as
// PART.001 reach only its own files and a walk of "." can count what a call left behind. The
// process id and the test's name keep runs side by side apart.
class Win32FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("quilta-win32-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, and files left under the same name would upset the tests that
    // count entries.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::current_path(dir_);
    fault_clear();
    io_start();
  }
  void TearDown() override {
    fault_clear();
    // Windows does not remove a directory that is a process's current one, so the old one comes
    // back first.
    fs::current_path(saved_);
    std::error_code ec;
    // A test stopped by an ASSERT may still hold a file open. The error code form lets the removal
    // fail without throwing.
    fs::remove_all(dir_, ec);
  }

  // The stream closes on return. That matters, because a writer still open would make the file
  // layer's own open fail with a sharing violation.
  static void write(const std::string &name, const std::string &bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  static std::string read(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Another program's handle on name, as it would open it.
  static HANDLE other_opener(const std::string &name, DWORD access, DWORD share) {
    // The caller picks the share mode because Windows checks both ways: this access against the
    // sharing of earlier opens, and their access against this sharing.
    return CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  fs::path saved_, dir_;
};

// Stops at 0 or at -1 alike, so a failed read shows up as a short string in the caller's
// comparison.
std::string read_all(std::int16_t handle) {
  std::string out;
  char buf[1000];
  int got;
  while ((got = file_read(handle, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
  return out;
}

TEST_F(Win32FileOps, HandlesAreSmallAndBytesStayAsTheyAre) {
  // CR LF, a lone LF and the old end-of-file mark: nothing is translated.
  const std::string bytes = std::string("a\nb\r\nc\x1a" "d\0e", 10);
  // The length 10 is given because a NUL stands before the e and would end the string early. The
  // literal is split after \x1a since the d would otherwise be read as one more hex digit.
  write("in.bin", bytes);
  std::int16_t in = file_open("in.bin");
  std::int16_t out = file_create("out.bin");
  ASSERT_GE(in, 5);
  ASSERT_GE(out, 5);
  // The host's slots give 5 to 36 (5 + 32 - 1), well under this bound.
  EXPECT_LT(in, 64);
  EXPECT_NE(in, out);
  EXPECT_EQ(read_all(in), bytes);
  // Offset 4 is the LF of the CR LF pair, after a, LF, b and CR. Any translation of line ends
  // would shift it.
  EXPECT_EQ(file_seek(in, 4), 4);
  EXPECT_EQ(read_all(in), bytes.substr(4));
  EXPECT_EQ(file_write(out, bytes.data(), static_cast<std::uint16_t>(bytes.size())),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(file_close(in), 0);
  EXPECT_EQ(file_commit(out, true), 0);
  EXPECT_EQ(read("out.bin"), bytes);
}

TEST_F(Win32FileOps, BadHandlesGiveInvalidHandle) {
  char c;
  // -1, 0 and 4 lie below the first slot's number, 5; 99 and 32767 lie above the last, 36.
  for (std::int16_t bad : {-1, 0, 4, 99, 32767}) {
    SCOPED_TRACE(bad);
    // Cleared before each call, so the number left by the previous failure cannot pass for this
    // one's.
    last_error = 0;
    EXPECT_EQ(file_read(bad, &c, 1), -1);
    EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
    last_error = 0;
    EXPECT_EQ(file_close(bad), -1);
    EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
  }
  std::int16_t h = file_create("x");
  ASSERT_GE(h, 0);
  ASSERT_EQ(file_commit(h, false), 0);
  last_error = 0;
  // The commit has given the handle up, so its number no longer reaches a file.
  EXPECT_EQ(file_write(h, "x", 1), -1);
  EXPECT_EQ(last_error, DOS_INVALID_HANDLE);
}

// What the run opens, another program may read but not write; what it
// creates, nobody may open; a file another program writes is refused.
TEST_F(Win32FileOps, SharingKeepsWritersOut) {
  write("PART.001", "piece");
  std::int16_t h = file_open("PART.001");
  ASSERT_GE(h, 0);
  HANDLE reader = other_opener("PART.001", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // This opener shares reading, so it does not object to the run's handle. The refusal can come
  // only from the run's open, which does not share writing.
  HANDLE writer = other_opener("PART.001", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  ASSERT_EQ(file_close(h), 0);

  std::int16_t made = file_create("temp.uue");
  ASSERT_GE(made, 0);
  for (const auto &entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    // Until its commit the new file stands under a name with this prefix, not as temp.uue.
    // PART.001 is passed over.
    if (name.rfind(".quilta-", 0) != 0) continue;
    // Even an opener that shares everything is refused, since the file was created with a share
    // mode of 0.
    HANDLE any = other_opener(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(any, INVALID_HANDLE_VALUE) << name;
    if (any != INVALID_HANDLE_VALUE) CloseHandle(any);
  }
  ASSERT_EQ(file_commit(made, false), 0);

  // A download still writing the piece: neither read nor deleted.
  HANDLE download = other_opener("PART.001", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(download, INVALID_HANDLE_VALUE);
  last_error = 0;
  // The download itself would allow a reader; it is the run's open, sharing only reading, that
  // conflicts with a writer already there. The sharing violation arrives as access denied.
  EXPECT_EQ(file_open("PART.001"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  last_error = 0;
  EXPECT_EQ(file_delete("PART.001"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  last_error = 0;
  // The refusal comes at the create, before any output is written, and not only at the commit.
  EXPECT_EQ(file_create("PART.001"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  CloseHandle(download);
  EXPECT_EQ(read("PART.001"), "piece");
  EXPECT_EQ(file_delete("PART.001"), 0);
  EXPECT_FALSE(fs::exists("PART.001"));
}

TEST_F(Win32FileOps, NamesAreFoundIgnoringCase) {
  write("PART.001", "piece");
  std::int16_t h = file_open("part.001");
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_all(h), "piece");
  ASSERT_EQ(file_close(h), 0);
  EXPECT_EQ(file_delete("Part.001"), 0);
  EXPECT_FALSE(fs::exists("PART.001"));
  last_error = 0;
  EXPECT_EQ(file_open("part.001"), -1);
  EXPECT_EQ(last_error, DOS_FILE_NOT_FOUND);
}

// The piece grows from 5 to 14 bytes after the run has closed it, so no share mode is left to
// guard it. The delete has to notice that the file is no longer the one that was read.
TEST_F(Win32FileOps, APieceChangedAfterItsReadIsNotDeleted) {
  write("PART.001", "piece");
  std::int16_t h = file_open("PART.001");
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_all(h), "piece");
  ASSERT_EQ(file_close(h), 0);
  {
    // The inner block closes this stream before the delete. Left open, it would cause a sharing
    // violation, which also reads as access denied, and the test would pass for the wrong reason.
    std::ofstream grow("PART.001", std::ios::binary | std::ios::app);
    grow << " and more";
  }
  last_error = 0;
  EXPECT_EQ(file_delete("PART.001"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  EXPECT_EQ(read("PART.001"), "piece and more");
}

TEST_F(Win32FileOps, AFailedCommitLeavesTheOldFile) {
  write("OUT.BIN", "old");
  std::int16_t h = file_create("OUT.BIN");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "new", 3), 3);
  // Failing the rename stops the commit when the new bytes are already written but OUT.BIN has not
  // yet been replaced.
  fault_arm(FOP_RENAME, 1, DOS_ACCESS_DENIED);
  EXPECT_EQ(file_commit(h, true), -1);
  fault_clear();
  EXPECT_EQ(read("OUT.BIN"), "old");
  int files = 0;
  for (const auto &entry : fs::directory_iterator(".")) {
    (void)entry;
    ++files;
  }
  // Only OUT.BIN is left: the failed commit took its own new file away.
  EXPECT_EQ(files, 1);
  // And a good one replaces it.
  h = file_create("OUT.BIN");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "new", 3), 3);
  EXPECT_EQ(file_commit(h, true), 0);
  EXPECT_EQ(read("OUT.BIN"), "new");
}

// A commit that must not replace: it takes a free name, and leaves a taken
// one as it was, with no new file behind.
TEST_F(Win32FileOps, CommitNewTakesOnlyAFreeName) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "free");
    std::error_code ec;
    // The second round starts with the file that the first one committed, so it is removed before
    // the name is set up again.
    fs::remove("temp.uue", ec);
    if (taken) write("temp.uue", "whole");
    std::int16_t h = file_create("temp.uue");
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "part", 4), 4);
    // The create succeeds even when the name is taken; only the commit refuses, as a move without
    // the replace flag fails on an existing name.
    EXPECT_EQ(file_commit_new(h), taken ? -1 : 0);
    EXPECT_EQ(read("temp.uue"), taken ? "whole" : "part");
    int files = 0;
    for (const auto &entry : fs::directory_iterator(".")) {
      (void)entry;
      ++files;
    }
    // One file in both rounds: the committed "part" when the name was free, the old "whole" when
    // it was taken.
    EXPECT_EQ(files, 1);
  }
}

// Windows drops the dots and spaces that end a name: such a name is told to
// be the piece it opens.
TEST_F(Win32FileOps, NamesMatchAsTheHostReadsThem) {
  EXPECT_TRUE(names_match("PART.001.", "part.001"));
  EXPECT_TRUE(names_match("PART.001 . ", "PART.001"));
  // Only dots and spaces at the very end are dropped; a dot with more after it still counts.
  EXPECT_FALSE(names_match("PART.001.x", "PART.001"));
  EXPECT_FALSE(names_match("PART.0010", "PART.001"));
  write("PART.001", "piece");
  std::int16_t h = file_open("PART.001.");
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_all(h), "piece");
  EXPECT_EQ(file_close(h), 0);
}

TEST_F(Win32FileOps, DirectoriesAndDevicesAreRefused) {
  fs::create_directory("PART.001");
  // The two names differ at the host: a directory cannot be opened without backup semantics, while
  // NUL opens but is not a disk file. The caller sees the same number for both.
  for (const char *name : {"PART.001", "NUL"}) {
    SCOPED_TRACE(name);
    last_error = 0;
    EXPECT_EQ(file_open(name), -1);
    EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
  }
  last_error = UNTOUCHED;
  EXPECT_EQ(file_create("PART.001"), -1);
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
}

// Codes from 1 to 88 without a case of their own pass through unchanged, as 8 and 87 do here.
// ERROR_NEGATIVE_SEEK is 131, beyond that range, and becomes the general failure, 31.
TEST(Win32Errors, EveryCodeHasItsNumber) {
  const struct {
    unsigned long host;
    std::int16_t dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},    {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},        {ERROR_INVALID_HANDLE, 6},    {ERROR_INVALID_ACCESS, 12},
      {ERROR_FILE_EXISTS, 80},         {ERROR_SHARING_VIOLATION, 5}, {ERROR_LOCK_VIOLATION, 5},
      {ERROR_ALREADY_EXISTS, 80},      {ERROR_INVALID_NAME, 2},      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_DIRECTORY, 3},            {ERROR_CANT_RESOLVE_FILENAME, 5},
      {ERROR_NOT_ENOUGH_MEMORY, 8},    {ERROR_INVALID_PARAMETER, 87}, {ERROR_NEGATIVE_SEEK, 31},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(dos_error_from_win32(c.host, false), c.dos);
    // The direction must make no difference to these codes; only ERROR_IO_DEVICE, checked after
    // the loop, depends on it.
    EXPECT_EQ(dos_error_from_win32(c.host, true), c.dos);
  }
  EXPECT_EQ(dos_error_from_win32(ERROR_IO_DEVICE, false), DOS_READ_FAULT);
  EXPECT_EQ(dos_error_from_win32(ERROR_IO_DEVICE, true), DOS_WRITE_FAULT);
}

}  // namespace
