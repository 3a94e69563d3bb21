// The fixture of the file layer's unit tests: a scratch directory that is
// the current directory while a test runs, fresh buffers and counters, and a
// clear fault plan afterwards, so that no test sees another's state.
#ifndef QUILTA_TESTS_SUPPORT_IO_FIXTURE_H_
#define QUILTA_TESTS_SUPPORT_IO_FIXTURE_H_

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "support/run.h"
#include "io/errors.h"

class io_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    dir_ = std::make_unique<scratch_dir>();
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    fault_clear();
    // No file opened by an earlier test is remembered as read by this one.
    io_start();
    clear_last_error();
    reader.in_buf = io_alloc(IO_BUF_SIZE);
    writer.out_buf = io_alloc(OUT_BUF_SIZE);
    writer.flush_mark = SMALL_FLUSH_MARK;
    ASSERT_NE(reader.in_buf, nullptr);
    ASSERT_NE(writer.out_buf, nullptr);
  }

  void TearDown() override {
    fault_clear();
    // A handle left open would stay in the layer's table of held files and
    // refuse a later test's create or delete of the same name.
    for (std::int16_t h : handles_) (void)file_close(h);
    io_free(reader.in_buf);
    io_free(writer.out_buf);
    reader = line_reader{};
    writer = output_buffer{};
    clear_last_error();
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
    dir_.reset();
  }

  // Remembers an open handle so that TearDown closes it; returns it.
  std::int16_t track(std::int16_t handle) {
    if (handle >= 0) handles_.push_back(handle);
    return handle;
  }
  // Closes a tracked handle now.
  std::int16_t close_tracked(std::int16_t handle) {
    std::erase(handles_, handle);
    return file_close(handle);
  }
  // Commits a tracked handle from file_create now.
  std::int16_t commit_tracked(std::int16_t handle, bool durable) {
    std::erase(handles_, handle);
    return file_commit(handle, durable);
  }

  const scratch_dir &dir() const { return *dir_; }

  // The stream state a test's reads and writes go through, with fresh buffers.
  line_reader reader;
  output_buffer writer;

 private:
  static void clear_last_error() { last_error = 0; }

  std::string saved_cwd_;
  std::unique_ptr<scratch_dir> dir_;
  std::vector<std::int16_t> handles_;
};

#endif  // QUILTA_TESTS_SUPPORT_IO_FIXTURE_H_
