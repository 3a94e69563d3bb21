// The begin-line locator on small real files made by each test: where a begin
// line may stand, the name and the profile it yields, both positions, and the
// error lines. Every call is also checked for what it must leave alone: the
// line reader's counters, out_name and the profile after a failure, and the
// bytes of out_name past its BEGIN_NAME_MAX + 1.
#include "format/locate_begin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/buffers.h"
#include "io/errors.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/run.h"

namespace {

constexpr const char *REPORT = "PART.001";
const std::string NO_BEGIN = "\rPART.001: No 'begin' found\n";

// out_name needs BEGIN_NAME_MAX + 1 bytes; the rest are guards.
constexpr int NAME_BUF = BEGIN_NAME_MAX + 9;
constexpr char GUARD = '#';
// Values no call produces: a call that must leave the profile or the
// position alone is caught touching them.
constexpr std::int16_t XX_SENTINEL = 7;
constexpr unsigned char CHAR_SENTINEL = '?';
constexpr std::int32_t POSITION_SENTINEL = -5;

const std::string UU_LINE = encode_data_lines(std::string(45, 'u'), encoding::uu_grave)[0];
const std::string XX_LINE = encode_data_lines(std::string(45, 'x'), encoding::xx)[0];
const std::string UU_SHORT = encode_data_lines("short", encoding::uu_grave)[0];
const std::string XX_SHORT = encode_data_lines("short", encoding::xx)[0];

// Header lines of exactly size bytes (size >= 2), ending in CR LF, with no
// 'b' at any line start.
std::string headers_of_size(std::size_t size) {
  std::string text;
  while (size - text.size() > 160) text += "X-Pad: " + std::string(71, 'x') + "\r\n";
  return text + std::string(size - text.size() - 2, 'y') + "\r\n";
}

struct located {
  std::int16_t found;
  std::int32_t position;
  std::string out_name;  // the whole buffer, guards included
  std::string console;
  encoding_profile profile;
};

class LocateBegin : public testing::Test {
 protected:
  void SetUp() override {
    fault_clear();
    last_error = 0;
  }
  void TearDown() override { fault_clear(); }

  // Writes bytes to a file, opens it and runs the locator on it; a fault
  // plan armed before the call stays armed.
  located locate(const std::string &bytes, std::int16_t at_begin_line) {
    dir_.write("piece", bytes);
    std::int16_t handle = file_open(dir_.file("piece").c_str());
    EXPECT_GE(handle, 0);
    char name[NAME_BUF];
    std::memset(name, GUARD, sizeof name);
    std::int32_t position = POSITION_SENTINEL;
    fault_log_start();
    testing::internal::CaptureStdout();
    located r;
    r.profile = {XX_SENTINEL, CHAR_SENTINEL, CHAR_SENTINEL};
    r.found = locate_begin(REPORT, name, handle, &position, at_begin_line, &r.profile);
    r.console = testing::internal::GetCapturedStdout();
    r.position = position;
    r.out_name.assign(name, sizeof name);
    file_close(handle);
    return r;
  }

  // The calls of op the last locate made, each by the count it asked for.
  static std::vector<int> logged(fault_op op) {
    std::vector<int> counts;
    for (const fault_log_entry &e : fault_log())
      if (e.op == op) counts.push_back(e.count);
    return counts;
  }
  static std::vector<int> reads() { return logged(FOP_READ); }

  static void expect_profile(const located &r, bool xx) {
    EXPECT_EQ(r.profile.xx_mode, xx ? 1 : 0);
    EXPECT_EQ(r.profile.full_line_char, xx ? 'h' : 'M');
    EXPECT_EQ(r.profile.zero_line_char, xx ? '+' : '`');
    EXPECT_EQ(r.profile.base64, 0);
    EXPECT_EQ(r.profile.yenc, 0);
  }

  static void expect_profile_untouched(const located &r) {
    EXPECT_EQ(r.profile.xx_mode, XX_SENTINEL);
    EXPECT_EQ(r.profile.full_line_char, CHAR_SENTINEL);
    EXPECT_EQ(r.profile.zero_line_char, CHAR_SENTINEL);
  }

  static void expect_name_untouched(const located &r) {
    EXPECT_EQ(r.out_name, std::string(NAME_BUF, GUARD));
  }

  scratch_dir dir_;
};

struct found_case {
  const char *what;
  std::string before;      // text in front of the begin line
  std::string begin_line;  // the begin line with its line end
  std::string between;     // blank or control text between it and the data
  std::string data;        // what follows; its first byte is the data position
  std::string name;
  bool xx;
  int data_at = -1;  // the data position when it is not where data starts
};

TEST_F(LocateBegin, FindsTheBeginLineItsNameProfileAndBothPositions) {
  const std::string long_name = "abcdefghijklmnop.txt";
  const found_case cases[] = {
      {"at the first byte", "", "begin 644 a.txt\r\n", "", UU_LINE, "a.txt", false},
      {"behind mail headers",
       "From: a@example.org\r\nSubject: a.txt (1/1)\r\nMessage-ID: <1@example.org>\r\n\r\n",
       "begin 644 a.txt\r\n", "", UU_LINE, "a.txt", false},
      {"after a bare LF", "From: a\n", "begin 644 a.txt\n", "", UU_LINE, "a.txt", false},
      {"after a bare CR", "From: a\r", "begin 644 a.txt\r", "", UU_LINE, "a.txt", false},
      {"four-digit mode", "", "begin 0644 a.txt\r\n", "", UU_LINE, "a.txt", false},
      // The mode is the run of digits: a short one costs the name nothing.
      {"two-digit mode", "", "begin 44 abc\r\n", "", UU_LINE, "abc", false},
      {"one-digit mode", "", "begin 0 locked.bin\r\n", "", UU_LINE, "locked.bin", false},
      // A mode is the digits a blank ends: digits that run on are the name's.
      {"a name that begins with digits", "", "begin 2024.txt\r\n", "", UU_LINE, "2024.txt", false},
      {"digits run into the name", "", "begin 644abc\r\n", "", UU_LINE, "644abc", false},
      // Without a mode the name begins after the blanks.
      {"no mode", "", "begin abcdefg\r\n", "", UU_LINE, "abcdefg", false},
      {"no mode, more blanks", "", "begin   x.bin.gz\r\n", "", UU_LINE, "x.bin.gz", false},
      {"spaces in front of the name", "", "begin 644    abc\r\n", "", UU_LINE, "abc", false},
      {"trailing spaces dropped", "", "begin 644 abc      \r\n", "", UU_LINE, "abc", false},
      {"long name kept whole", "", "begin 644 " + long_name + "\r\n", "", UU_LINE, long_name,
       false},
      {"spaces inside a name kept, trailing ones dropped", "",
       "begin 644 my long file name.txt  \r\n", "", UU_LINE, "my long file name.txt", false},
      {"a name over 255 bytes is copied whole", "", "begin 644 " + std::string(300, 'n') + "\r\n",
       "", UU_LINE, std::string(300, 'n'), false},
      {"long name before xx data", "", "begin 644 " + long_name + "\r\n", "", XX_LINE, long_name,
       true},
      {"LF line ends", "From: a\n", "begin 644 a b\n", "\n", UU_LINE, "a b", false},
      // The rest of the line behind a control byte that ends the name is skipped.
      {"name ended by a control byte", "", "begin 644 ab\x01hij\r\n", "", UU_LINE, "ab", false},
      {"name ended by a tab", "", "begin 644 ab \thij\r\n", "", UU_LINE, "ab", false},
      {"name ended by a NUL", "", std::string("begin 644 ab\0hij\r\n", 18), "", UU_LINE, "ab",
       false},
      {"bytes 128 to 255 are name bytes", "", "begin 644 ab\x9chij\xff\r\n", "", UU_LINE,
       "ab\x9chij\xff", false},
      {"a UTF-8 name", "", "begin 644 f\xc3\xbcr \xe2\x82\xac.txt\r\n", "", UU_LINE,
       "f\xc3\xbcr \xe2\x82\xac.txt", false},
      {"bytes 128-155 and 160-168 are name bytes", "", "begin 644 \x80\x9b\xa0\xa8.c\r\n", "",
       UU_LINE, "\x80\x9b\xa0\xa8.c", false},
      // Nothing of the next line is taken for a name.
      {"begin lines without a name passed over", "begin 644\r\nbegin 644   \r\nbegin \r\nbegin\r\n",
       "begin 644 b.txt\r\n", "", UU_LINE, "b.txt", false},
      {"blank lines, spaces and control bytes before the data", "", "begin 644 a.txt\r\n",
       "\r\n\r\n   \r\n\t\x01\r\n", UU_LINE, "a.txt", false},
      {"xx data", "", "begin 644 a.txt\r\n", "", XX_LINE, "a.txt", true},
      // The first line that fits as data tells the encoding; text in front
      // of it chooses nothing.
      {"a text line starting with h before uu data", "", "begin 644 a.txt\r\n", "",
       "hello\r\nhi there\r\n" + UU_LINE, "a.txt", false},
      {"a text line before xx data", "", "begin 644 a.txt\r\n", "", "bye\r\n" + XX_LINE, "a.txt",
       true},
      // A first data line that fits xx and not uu is xx, whatever its count.
      {"xx zero-length line first gives xx", "", "begin 644 a.txt\r\n", "", "+\r\nend\r\n",
       "a.txt", true},
      {"short xx line first gives xx", "", "begin 644 a.txt\r\n", "", XX_SHORT + "+\r\n",
       "a.txt", true},
      {"short uu line first gives uu", "", "begin 644 a.txt\r\n", "", UU_SHORT + "`\r\n",
       "a.txt", false},
      // Nothing in the window tells the profile: uu, and the position is
      // the window's end.
      {"nothing after the begin line", "", "begin 644 a.txt\r\n", "", "", "a.txt", false},
      {"name starting at the last byte of the window", headers_of_size(BEGIN_WINDOW - 11),
       "begin 644 name.txt\r\n", "", UU_LINE, "n", false, BEGIN_WINDOW},
  };
  for (const found_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.before + c.begin_line + c.between + c.data;
    const int begin_at = static_cast<int>(c.before.size());
    const int data_at = c.data_at >= 0 ? c.data_at : static_cast<int>(bytes.size() - c.data.size());
    for (std::int16_t at_begin_line : {1, 0}) {
      SCOPED_TRACE(at_begin_line ? "at_begin_line 1" : "at_begin_line 0");
      located r = locate(bytes, at_begin_line);
      EXPECT_EQ(r.found, 1);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.position, at_begin_line ? begin_at : data_at);
      std::string expected_buf = c.name + '\0';
      expected_buf.resize(NAME_BUF, GUARD);
      EXPECT_EQ(r.out_name, expected_buf);
      expect_profile(r, c.xx);
      EXPECT_EQ(reads(), std::vector<int>{BEGIN_WINDOW});
      EXPECT_EQ(logged(FOP_ALLOC).size(), 1u);
    }
  }
}

// A begin-base64 line, as uuencode -m writes it, is found where a begin
// line would be, its name and mode read alike; the data behind it are
// base64 whatever they look like.
TEST_F(LocateBegin, FindsABase64BeginLine) {
  const std::string b64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJz\n";
  const found_case cases[] = {
      {"at the first byte", "", "begin-base64 644 a.txt\n", "", b64, "a.txt", false},
      {"behind mail headers", "From: a@example.org\r\nSubject: a (1/2)\r\n\r\n",
       "begin-base64 644 a.txt\r\n", "", b64, "a.txt", false},
      {"four-digit mode", "", "begin-base64 0600 a.txt\n", "", b64, "a.txt", false},
      {"no mode", "", "begin-base64 2024.txt\n", "", b64, "2024.txt", false},
      {"spaces inside kept, trailing ones dropped", "", "begin-base64 644 my file.bin  \n", "",
       b64, "my file.bin", false},
      {"a UTF-8 name", "", "begin-base64 644 gr\xc3\xbc\xc3\x9f e.txt\n", "", b64,
       "gr\xc3\xbc\xc3\x9f e.txt", false},
      {"a directory part is the driver's to drop", "", "begin-base64 644 /tmp/x\n", "", b64,
       "/tmp/x", false},
      {"data shaped like uu or xx", "", "begin-base64 644 a\n", "",
       "M" + std::string(60, 'A') + "\nhAAAA\n", "a", false},
      {"the end line at once", "", "begin-base64 644 empty\n", "", "====\n", "empty", false},
      {"a begin-base64 line without a name passed over", "begin-base64 644\n",
       "begin-base64 644 b.txt\n", "", b64, "b.txt", false},
  };
  for (const found_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.before + c.begin_line + c.between + c.data;
    for (std::int16_t at_begin_line : {1, 0}) {
      SCOPED_TRACE(at_begin_line ? "at_begin_line 1" : "at_begin_line 0");
      located r = locate(bytes, at_begin_line);
      EXPECT_EQ(r.found, 1);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.position, static_cast<int>(at_begin_line ? c.before.size()
                                                             : bytes.size() - c.data.size()));
      EXPECT_EQ(std::string(r.out_name.c_str()), c.name);
      EXPECT_EQ(r.profile.base64, 1);
      EXPECT_EQ(r.profile.xx_mode, 0);
    }
  }
  // Only "begin-base64" and a blank: other words that start alike are text.
  for (const char *text : {"begin-base64x 644 a\n", "begin-base64\t644 a\n", "begin-base 644 a\n"}) {
    SCOPED_TRACE(text);
    located r = locate(text + b64, 0);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.console, NO_BEGIN);
  }
}

// A =ybegin line with a name begins yEnc data; the position is that of the
// line itself in both modes, since the yEnc decoder reads it.
TEST_F(LocateBegin, FindsAYencBeginLine) {
  const std::string data = "=ypart begin=1 end=3\r\n+,-\r\n=yend size=3\r\n";
  const struct {
    const char *what;
    std::string before;
    std::string begin_line;
    std::string name;
  } cases[] = {
      {"at the first byte", "", "=ybegin line=128 size=3 name=a.bin\r\n", "a.bin"},
      {"behind mail headers and text", "From: a@example.org\r\nSubject: \"a\" yEnc (1/1)\r\n\r\nx\n",
       "=ybegin part=1 total=1 line=128 size=3 name=a.bin\n", "a.bin"},
      {"spaces inside kept, those around dropped", "", "=ybegin size=3 name=  my file.bin  \r\n",
       "my file.bin"},
      {"a UTF-8 name", "", "=ybegin size=3 name=gr\xc3\xbc\xc3\x9f e.txt\n", "gr\xc3\xbc\xc3\x9f e.txt"},
      {"a directory part is the driver's to drop", "", "=ybegin size=3 name=dir/x\n", "dir/x"},
      {"a =ybegin line without a name passed over", "=ybegin size=3\r\n=ybegin size=3 name=\r\n",
       "=ybegin size=3 name=b\r\n", "b"},
      {"one not at a line start passed over", "x=ybegin size=3 name=a\r\n",
       "=ybegin size=3 name=c\r\n", "c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.before + c.begin_line + data;
    for (std::int16_t at_begin_line : {1, 0}) {
      located r = locate(bytes, at_begin_line);
      EXPECT_EQ(r.found, 1);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.position, static_cast<int>(c.before.size()));
      EXPECT_EQ(std::string(r.out_name.c_str()), c.name);
      EXPECT_EQ(r.profile.yenc, 1);
      EXPECT_EQ(r.profile.base64, 0);
      EXPECT_EQ(r.profile.xx_mode, 0);
    }
  }
  // The first begin line of either kind counts.
  located r = locate("begin 644 uu.bin\r\n" + UU_LINE + "=ybegin size=3 name=y\r\n", 1);
  EXPECT_EQ(std::string(r.out_name.c_str()), "uu.bin");
  EXPECT_EQ(r.profile.yenc, 0);
  r = locate("=ybegin2 size=3 name=a\r\n=ypart begin=1 end=3\r\n", 1);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.console, NO_BEGIN);
}

TEST_F(LocateBegin, NoBeginLineLeavesNameAndProfileAlone) {
  struct not_found_case {
    const char *what;
    std::string bytes;
  };
  const std::string line = "begin 644 a.txt\r\n" + UU_LINE;
  const not_found_case cases[] = {
      {"no begin line", "From: a\r\n\r\nhello\r\n" + UU_LINE},
      {"after a space", " " + line},
      {"upper case", "BEGIN 644 a.txt\r\n" + UU_LINE},
      {"followed by a tab", "begin\t644 a.txt\r\n" + UU_LINE},
      {"after byte 128, which ends no line", "x\x80" + line},
      {"without a name", "begin 644\r\n" + UU_LINE},
      {"behind a NUL", std::string("From: a\r\n\0\r\n", 12) + line},
      {"starting beyond the window", headers_of_size(BEGIN_WINDOW) + line},
      {"starting at the window's last byte", headers_of_size(BEGIN_WINDOW - 1) + line},
      {"name starting at the window's end", headers_of_size(BEGIN_WINDOW - 10) + line},
      // The mode's bytes would lie past the window: nothing is read there.
      {"\"begin \" ending at the window's end", headers_of_size(BEGIN_WINDOW - 6) + line},
  };
  for (const not_found_case &c : cases) {
    SCOPED_TRACE(c.what);
    located r = locate(c.bytes, 1);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.console, NO_BEGIN);
    EXPECT_EQ(last_error, ERR_NO_BEGIN);
    EXPECT_EQ(r.position, 0);
    expect_name_untouched(r);
    expect_profile_untouched(r);
    EXPECT_EQ(reads(), std::vector<int>{BEGIN_WINDOW});
  }
}

// An empty file fails no operation: its first line shows whatever
// last_error held, and "No 'begin' found" follows.
TEST_F(LocateBegin, EmptyFileGivesTwoLines) {
  struct empty_case {
    std::int16_t held;
    std::string first_line;
  };
  const empty_case cases[] = {{0, "\rPART.001: Unknown error\n"},
                              {DOS_FILE_NOT_FOUND, "\rPART.001: File or path not found\n"}};
  for (const empty_case &c : cases) {
    SCOPED_TRACE(c.held);
    last_error = c.held;
    located r = locate("", 0);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.console, c.first_line + NO_BEGIN);
    EXPECT_EQ(r.position, 0);
    expect_name_untouched(r);
    expect_profile_untouched(r);
  }
}

TEST_F(LocateBegin, FailedReadGivesItsErrorThenNoBegin) {
  fault_arm(FOP_READ, 1, DOS_ACCESS_DENIED);
  located r = locate("begin 644 a.txt\r\n" + UU_LINE, 1);
  EXPECT_EQ(fault_hits(), 1);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.console, "\rPART.001: Access denied\n" + NO_BEGIN);
  EXPECT_EQ(last_error, ERR_NO_BEGIN);
  EXPECT_EQ(r.position, 0);
  expect_name_untouched(r);
  expect_profile_untouched(r);
}

// Without its scratch block the call says so once, under the program's name,
// and touches nothing: no read, no position.
TEST_F(LocateBegin, FailedAllocationGivesOneLineOnly) {
  fault_arm(FOP_ALLOC, 1, 0);
  located r = locate("begin 644 a.txt\r\n" + UU_LINE, 0);
  EXPECT_EQ(fault_hits(), 1);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.console, "\rQuilta: Memory allocation error\n");
  EXPECT_EQ(last_error, ERR_NO_MEMORY);
  EXPECT_EQ(r.position, POSITION_SENTINEL);
  EXPECT_TRUE(reads().empty());
  expect_name_untouched(r);
  expect_profile_untouched(r);
}

}  // namespace
