// The line reader on real files: where lines end, which line-end bytes are
// dropped, what an over-long line keeps, and what happens at the edges of a
// fill. Files longer than one fill put chosen bytes at its last and first
// places; the fault seam gives the short and failed reads a disk won't.
#include "io/line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/buffers.h"
#include "io/fault.h"
#include "support/io_fixture.h"

namespace {

constexpr int FILL = IO_BUF_SIZE;
constexpr int MERGE_SIZE = 255;
constexpr unsigned char GUARD = 0xA5;

// CR LF lines of up to 60 bytes, n bytes in all (n >= 2); their lines are
// appended to lines.
std::string filler(std::size_t n, std::vector<std::string> *lines) {
  std::string out;
  while (n - out.size() > 60) {
    std::string line = std::string(48, static_cast<char>('a' + lines->size() % 26)) + "\r\n";
    lines->push_back(line);
    out += line;
  }
  std::string last = std::string(n - out.size() - 2, 'z') + "\r\n";
  lines->push_back(last);
  return out + last;
}

class LineReader : public io_test {
 protected:
  // Opens a file holding contents and makes the stream start there.
  std::int16_t open_with(const std::string &contents) {
    dir().write("in.txt", contents);
    std::int16_t h = track(file_open("in.txt"));
    EXPECT_GE(h, 0);
    // Stale bytes past a fill read as LF, so a reader that looks beyond
    // what it was given takes a line feed that isn't there.
    std::memset(reader.in_buf, '\n', IO_BUF_SIZE);
    reader.start(h);
    return h;
  }

  // One get_line into a buffer of line_size bytes with a guard byte behind
  // it; the stored bytes, or an empty string with *result 0 or -1.
  std::string next(std::int16_t h, int line_size, int *result = nullptr) {
    std::vector<unsigned char> buf(static_cast<std::size_t>(line_size) + 1, GUARD);
    EXPECT_EQ(reader.handle, h);
    int got = get_line(reader, buf.data(), line_size);
    EXPECT_EQ(buf[static_cast<std::size_t>(line_size)], GUARD) << "stored past the buffer";
    EXPECT_LE(got, line_size);
    if (result != nullptr) *result = got;
    if (got <= 0) return {};
    return std::string(reinterpret_cast<const char *>(buf.data()), static_cast<std::size_t>(got));
  }

  // Every line of contents up to the end of input, which must come as 0.
  std::vector<std::string> lines_of(const std::string &contents, int line_size = MERGE_SIZE) {
    std::int16_t h = open_with(contents);
    std::vector<std::string> lines;
    for (;;) {
      int got;
      std::string line = next(h, line_size, &got);
      if (got <= 0) {
        EXPECT_EQ(got, 0);
        break;
      }
      lines.push_back(line);
    }
    EXPECT_EQ(close_tracked(h), 0);
    return lines;
  }
};

struct lines_case {
  const char *name;
  std::string contents;
  std::vector<std::string> lines;
};

TEST_F(LineReader, SplitsLinesAtEveryLineEnd) {
  using namespace std::string_literals;
  const lines_case cases[] = {
      {"CR LF lines", "AB\r\nXY\r\n", {"AB\r\n", "XY\r\n"}},
      {"a CR alone ends a line", "AB\rXY\r\n", {"AB\r", "XY\r\n"}},
      {"LF alone ends a line", "AB\nXY\n", {"AB\n", "XY\n"}},
      {"LF and CR LF lines mixed", "AB\nXY\r\nCD\rEF\n", {"AB\n", "XY\r\n", "CD\r", "EF\n"}},
      {"blank LF line inside a fill", "A\n\nB\n", {"A\n", "\n", "B\n"}},
      {"LF CR: two line ends", "A\n\rB\r\n", {"A\n", "\r", "B\r\n"}},
      {"empty file", "", {}},
      {"last line without CR", "AB\r\nlast", {"AB\r\n", "last"}},
      {"blank line inside a fill", "A\r\n\r\nB\r\n", {"A\r\n", "\r\n", "B\r\n"}},
      {"CR CR LF inside a fill", "A\r\r\nB", {"A\r", "\r\n", "B"}},
      {"line ends in front of the stream", "\r\n\r\nAB\r\n", {"AB\r\n"}},
      {"LF CR in front of the stream", "\n\rAB", {"AB"}},
      {"nothing but line ends", "\r\n\r\r\n\n", {}},
      {"NUL and high bytes", "\0\x80\xff\r\n\xfe\0\r\n"s, {"\0\x80\xff\r\n"s, "\xfe\0\r\n"s}},
  };
  for (const lines_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.contents), c.lines);
  }
}

TEST_F(LineReader, KeepsReturningZeroAtTheEnd) {
  std::int16_t h = open_with("AB");
  fault_log_start();
  EXPECT_EQ(next(h, MERGE_SIZE), "AB");
  for (int k = 0; k < 3; ++k) {
    int got = -2;
    next(h, MERGE_SIZE, &got);
    EXPECT_EQ(got, 0);
  }
  // Every call at the end asks the file again.
  EXPECT_EQ(fault_calls(FOP_READ), 5);
}

TEST_F(LineReader, BytesAtTheEdgesOfAFill) {
  using namespace std::string_literals;
  struct edge_case {
    const char *name;
    std::size_t before;   // filler bytes in front of tail
    std::string tail;
    std::vector<std::string> lines;  // the lines of tail
  };
  const edge_case cases[] = {
      {"CR last in the fill, LF first in the next", FILL - 3, "AB\r\nCD\r\n", {"AB\r", "CD\r\n"}},
      {"CR LF last in the fill", FILL - 4, "AB\r\nCD\r\n", {"AB\r\n", "CD\r\n"}},
      {"a line across the fill", FILL - 2, "ABCD\r\n", {"ABCD\r\n"}},
      {"CR first in the next fill", FILL - 2, "AB\r\nCD\r\n", {"AB\r\n", "CD\r\n"}},
      {"CR alone first in the next fill", FILL - 2, "AB\rCD\r\n", {"AB\r", "CD\r\n"}},
      {"LF first in the next fill, mid-line", FILL - 2, "AB\nCD\r\n", {"AB\n", "CD\r\n"}},
      {"LF last in the fill", FILL - 3, "AB\nCD\n", {"AB\n", "CD\n"}},
      {"blank lines at the front of a fill", FILL, "\r\n\r\nAB\r\n", {"AB\r\n"}},
      {"LF CR at the front of a fill", FILL, "\n\rAB\r\n", {"AB\r\n"}},
      {"a fill of nothing but line ends", FILL, std::string(FILL, '\n') + "AB\r\n", {"AB\r\n"}},
      {"line ends up to the end", FILL, std::string(FILL + 7, '\r'), {}},
      {"NUL at the front of a fill", FILL, "\0\xff\r\n"s, {"\0\xff\r\n"s}},
      {"high byte at the front of a fill", FILL, "\x9c\r\n", {"\x9c\r\n"}},
      {"last line without CR in the next fill", FILL - 2, "ABCD", {"ABCD"}},
  };
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    std::string contents = filler(c.before, &expected) + c.tail;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines_of(contents), expected);
  }
}

TEST_F(LineReader, ReadsTheFileInWholeFills) {
  std::vector<std::string> lines;
  std::string contents = filler(2 * FILL + 1000, &lines);
  std::int16_t h = open_with(contents);
  fault_log_start();
  for (const std::string &line : lines) ASSERT_EQ(next(h, MERGE_SIZE), line);
  int got = -2;
  next(h, MERGE_SIZE, &got);
  EXPECT_EQ(got, 0);
  const auto &log = fault_log();
  ASSERT_EQ(log.size(), 4u);
  for (const fault_log_entry &e : log) {
    EXPECT_EQ(e.op, FOP_READ);
    EXPECT_EQ(e.handle, h);
    EXPECT_EQ(e.count, FILL);
  }
}

TEST_F(LineReader, OverLongLineKeepsItsStartAndItsLineEnd) {
  // The middle is dropped, never returned as further lines: a later piece
  // of the line would be read as a line start.
  for (int size : {3, 128, 255}) {
    for (std::size_t len : {std::size_t(size - 2), std::size_t(size - 1), std::size_t(size),
                            std::size_t(1000), std::size_t(FILL + 100)}) {
      for (const char *end : {"\r\n", "\r", ""}) {
        SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(len) +
                     " bytes, end " + (end[0] == 0 ? "none" : end[1] == 0 ? "CR" : "CR LF"));
        std::string body;
        for (std::size_t k = 0; k < len; ++k) body += static_cast<char>('A' + k % 26);
        std::vector<std::string> expected;
        if (end[0] == 0) {
          // Without a CR of its own the long line runs on into the next one.
          expected = {(body + "n").substr(0, static_cast<std::size_t>(size - 2)) + "\r\n"};
        } else {
          expected = {body.substr(0, std::min<std::size_t>(len, static_cast<std::size_t>(size - 2))) +
                          end,
                      "n\r\n"};
        }
        EXPECT_EQ(lines_of(body + end + "n\r\n", size), expected);
      }
    }
  }
}

TEST_F(LineReader, OverLongLineAtTheEndOfInput) {
  for (int size : {128, 255}) {
    SCOPED_TRACE(size);
    const std::string body(600, 'Q');
    EXPECT_EQ(lines_of("AB\r\n" + body, size),
              (std::vector<std::string>{"AB\r\n", body.substr(0, size - 2)}));
  }
}

TEST_F(LineReader, FailedReadReturnsMinusOne) {
  struct fail_case {
    const char *name;
    std::string contents;
    int nth_read;
    int lines_before;
  };
  std::vector<std::string> ignored;
  const std::string across = filler(FILL - 2, &ignored) + "ABCD\r\n";
  const int across_lines = static_cast<int>(ignored.size());
  ignored.clear();
  const std::string blank_fill = filler(FILL, &ignored) + std::string(FILL, '\n') + "AB\r\n";
  const int blank_lines = static_cast<int>(ignored.size());
  const fail_case cases[] = {
      {"the first fill", "AB\r\n", 1, 0},
      {"mid-line, bytes already stored", across, 2, across_lines},
      {"after a fill of line ends", blank_fill, 3, blank_lines},
  };
  for (const fail_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t h = open_with(c.contents);
    fault_clear();
    fault_arm(FOP_READ, c.nth_read, DOS_READ_FAULT);
    last_error = 0;
    for (int k = 0; k < c.lines_before; ++k) {
      int got;
      next(h, MERGE_SIZE, &got);
      ASSERT_GT(got, 0) << "line " << k;
    }
    int got = 0;
    next(h, MERGE_SIZE, &got);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(last_error, DOS_READ_FAULT);
    EXPECT_EQ(reader.in_avail, 0);
    EXPECT_EQ(fault_hits(), 1);
    EXPECT_EQ(close_tracked(h), 0);
  }
}

TEST_F(LineReader, ShortFillsSplitLinesAnywhere) {
  // A fill may hold any number of bytes: at every cut point of a small file
  // the lines are those of one fill, but where the cut meets a line end.
  const std::string contents = "AB\r\nC\rD\r\n\r\nEF";
  const std::vector<std::string> whole = lines_of(contents);
  for (int cut = 1; cut < static_cast<int>(contents.size()); ++cut) {
    SCOPED_TRACE(cut);
    std::int16_t h = open_with(contents);
    fault_clear();
    fault_arm_short(FOP_READ, 1, cut);
    std::vector<std::string> lines;
    for (;;) {
      int got;
      std::string line = next(h, MERGE_SIZE, &got);
      if (got <= 0) break;
      lines.push_back(line);
    }
    EXPECT_EQ(close_tracked(h), 0);
    // A CR whose LF the cut moves to the second fill ends its line alone,
    // and line ends at the front of that fill are dropped, a blank line
    // among them.
    std::vector<std::string> expected = whole;
    if (cut == 3) expected[0] = "AB\r";
    if (cut == 8) expected[2] = "D\r";
    if (cut == 8 || cut == 9) expected.erase(expected.begin() + 3);
    if (cut == 10) expected[3] = "\r";
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
