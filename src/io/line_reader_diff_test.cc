// get_line and get_line_in_place, on every vector path this processor runs,
// held to get_line_ref, the byte-at-a-time reader: over random streams dense in CR and LF bytes, with fills cut at
// odd places and reads that fail, every call must store the same bytes
// (and nothing past them), return the same count, leave the same in_pos and
// in_avail, and make the same reads.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "io/vector_path.h"
#include "support/io_fixture.h"
#include "support/run.h"

// A path shows as its name in test listings and failures, not as the bytes
// of the enum. Beside the enum's own namespace, where the printer finds it.
static void PrintTo(vector_path path, std::ostream *os) { *os << vector_path_name(path); }

namespace {

constexpr unsigned char CANARY = 0xA5;
constexpr int GUARD = 8;

// One call as a reader made it.
struct call {
  int result;
  std::string line;  // the caller's buffer after the call, guard bytes included
  int pos, avail;
  bool operator==(const call &) const = default;
};

struct trace {
  std::vector<call> calls;
  std::vector<std::pair<int, int>> reads;  // (handle, count asked) of each read
};

using reader_fn = std::int16_t (*)(line_reader &, unsigned char *, int);

std::int16_t in_place_then_get_line(line_reader &in, unsigned char *line, int size) {
  const unsigned char *text;
  std::int16_t len = get_line_in_place(in, &text, size);
  if (len == 0) return get_line(in, line, size);
  std::memcpy(line, text, static_cast<std::size_t>(len));
  return len;
}

// The line reader on a path while it lives, then on the program's own.
struct line_reader_path {
  explicit line_reader_path(vector_path path) { use_line_reader_path(path); }
  ~line_reader_path() { use_line_reader_path(best_vector_path()); }
  line_reader_path(const line_reader_path &) = delete;
  line_reader_path &operator=(const line_reader_path &) = delete;
};

// Each test runs once per vector path this processor runs, the path its
// parameter.
class LineReaderDiff : public io_test, public testing::WithParamInterface<vector_path> {
 protected:
  // Reads the file to its end (or to a failed read) with one reader; plan is
  // armed afresh for the run.
  trace run(reader_fn read_line, int line_size, const std::string &plan) {
    trace t;
    fault_clear();
    EXPECT_TRUE(fault_parse(plan.c_str())) << plan;
    std::int16_t in = file_open(dir().file("stream").c_str());
    EXPECT_GE(in, 0);
    fault_log_start();
    reader.start(in);
    std::vector<unsigned char> line(static_cast<std::size_t>(line_size + GUARD));
    for (int n = 0; n < 100000; ++n) {
      std::fill(line.begin(), line.end(), CANARY);
      int got = read_line(reader, line.data(), line_size);
      t.calls.push_back(
          {got, std::string(line.begin(), line.end()), reader.in_pos, reader.in_avail});
      if (got <= 0) break;
    }
    for (const fault_log_entry &e : fault_log())
      if (e.op == FOP_READ) t.reads.emplace_back(e.handle, e.count);
    file_close(in);
    return t;
  }

  void compare_all(const std::string &stream, const std::string &what) {
    dir().write("stream", stream);
    const std::vector<std::string> plans = {"", "read:1:short=100", "read:2:short=24575",
                                            "read:1:short=1,read:3:short=7", "read:2:30",
                                            "read:4:30"};
    for (int line_size : {3, 4, 64, 128, 255}) {
      for (const std::string &plan : plans) {
        SCOPED_TRACE(what + ", line size " + std::to_string(line_size) + ", plan '" + plan + "'");
        const trace want = run(get_line_ref, line_size, plan);
        ASSERT_GT(want.calls.size(), 0u);
        const line_reader_path on_path(GetParam());
        for (reader_fn r : {get_line, in_place_then_get_line}) {
          const trace got = run(r, line_size, plan);
          ASSERT_EQ(got.calls.size(), want.calls.size());
          for (std::size_t i = 0; i < want.calls.size(); ++i)
            ASSERT_EQ(got.calls[i], want.calls[i]) << "call " << i;
          EXPECT_EQ(got.reads, want.reads);
        }
      }
    }
  }

};

// Bytes where CR, LF and CR LF are common, among text, NUL and high bytes.
std::string random_stream(std::mt19937 &gen, std::size_t len) {
  static const char pick[] = "\r\n\r\n\r\nAB M`+z\0\xff\x8d";
  std::string s(len, 'x');
  std::uniform_int_distribution<int> any(0, sizeof pick - 2), run(0, 99);
  for (std::size_t i = 0; i < len; ++i) {
    // Long stretches without a CR make over-long lines for every buffer size.
    s[i] = run(gen) < 2 ? '\r' : pick[any(gen)];
    if (run(gen) == 0) {
      std::size_t stretch = std::min<std::size_t>(len - i, 300 + run(gen) * 3);
      for (std::size_t k = 0; k < stretch; ++k) s[i + k] = static_cast<char>('a' + k % 26);
      i += stretch - 1;
    }
  }
  return s;
}

TEST_P(LineReaderDiff, RandomStreamsAcrossFills) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 gen(seed);
    compare_all(random_stream(gen, 2 * IO_BUF_SIZE + 1000 * seed), "seed " + std::to_string(seed));
  }
}

// Lines of one length, some with a CR before the usual place, some longer:
// a guessed CR that is right must still be the first.
TEST_P(LineReaderDiff, LinesOfOneLength) {
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> percent(0, 99), place(0, 61);
  std::string s;
  while (s.size() < 2 * static_cast<std::size_t>(IO_BUF_SIZE)) {
    std::string line = "M" + std::string(60, 'x') + "\r\n";
    if (percent(gen) < 10) line[static_cast<std::size_t>(place(gen))] = '\r';
    if (percent(gen) < 5) line.insert(5, std::string(static_cast<std::size_t>(place(gen)), 'y'));
    s += line;
  }
  compare_all(s, "lines of 63 bytes");
}

// The places where a fill ends matter most: a CR, a CR LF pair, an LF or a
// run of line ends on either side of the fill's last byte, and a fill of
// nothing but line ends.
TEST_P(LineReaderDiff, LineEndsAtTheEdgeOfAFill) {
  const std::string ends[] = {"\r", "\r\n", "\n", "\r\r\n\n", "\n\r"};
  for (const std::string &end : ends) {
    for (int shift = -3; shift <= 2; ++shift) {
      std::string s(static_cast<std::size_t>(IO_BUF_SIZE + shift), 'L');
      for (std::size_t i = 60; i < s.size(); i += 63) s[i] = '\r';
      s += end + "next line\r\n";
      s += std::string(IO_BUF_SIZE, '\n') + "after a fill of line ends\r\n";
      std::string shown;
      for (char c : end) shown += c == '\r' ? " CR" : " LF";
      compare_all(s, "ends" + shown + ", shift " + std::to_string(shift));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LineReaderDiff, testing::ValuesIn(runnable_vector_paths()),
                         [](const testing::TestParamInfo<vector_path> &param) {
                           return std::string(vector_path_name(param.param));
                         });

}  // namespace
