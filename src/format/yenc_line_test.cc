// The yEnc keyword lines: which lines are ones, and what their keywords
// read as, names and numbers at their edges.
#include "format/yenc_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal yEnc keyword lines to the line classifier and the begin, part and end parsers,
// then checks the kinds and fields that come back. Each line is held in a std::string and handed
// over by bytes and len as a pointer and a length, so its line end, or the lack of one, is part of
// the input. Rows of a table share one loop, where SCOPED_TRACE names the row that failed.
const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}
// The terminating NUL is not counted, so the empty row goes in with length 0.
int len(const std::string &s) { return static_cast<int>(s.size()); }

// The keyword has to end at a blank or at the line end: =ybegin2 and =yendx are other, and so is a
// bare =y. A capital Y or a space in front makes the line none.
TEST(YencLine, KindIsTheWordAfterEqualsY) {
  const struct {
    const char *line;
    yenc_kind kind;
  } rows[] = {
      {"=ybegin line=128 size=3 name=a\r\n", yenc_kind::begin},
      {"=ybegin\tsize=3", yenc_kind::begin},
      {"=ybegin", yenc_kind::begin},
      {"=ypart begin=1 end=3\n", yenc_kind::part},
      {"=yend size=3\r", yenc_kind::end},
      {"=yend", yenc_kind::end},
      {"=ybegin2 size=3", yenc_kind::other},
      {"=yendx", yenc_kind::other},
      {"=y", yenc_kind::other},
      {"=ybeg", yenc_kind::other},
      {"=Ybegin size=3", yenc_kind::none},
      {" =ybegin size=3", yenc_kind::none},
      {"=}data", yenc_kind::none},
      {"=", yenc_kind::none},
      {"", yenc_kind::none},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.line);
    const std::string line = row.line;
    EXPECT_EQ(yenc_line_kind(bytes(line), len(line)), row.kind);
  }
}

std::string name_of(const std::string &line) {
  yenc_begin b;
  // EXPECT_TRUE rather than ASSERT_TRUE: a fatal assertion returns without a value, which a
  // function returning a string cannot do.
  EXPECT_TRUE(parse_ybegin(bytes(line), len(line), &b)) << line;
  if (b.name_at < 0) return "<none>";
  // For "=ybegin size=3 name=a size=4 b" the name starts at index 20 and is 10 bytes long.
  return line.substr(static_cast<std::size_t>(b.name_at), static_cast<std::size_t>(b.name_len));
}

TEST(YencLine, NameRunsToTheLineEndWithoutItsOuterSpaces) {
  // The UTF-8 literals are split before e.txt because a hex escape takes in every hex digit that
  // follows it, and e is one.
  const struct {
    const char *line;
    const char *name;
  } rows[] = {
      {"=ybegin line=128 size=3 name=file name.bin\r\n", "file name.bin"},
      {"=ybegin line=128 size=3 name=  two  spaces  \r\n", "two  spaces"},
      {"=ybegin size=3 name=gr\xc3\xbc\xc3\x9f" "e.txt\n", "gr\xc3\xbc\xc3\x9f" "e.txt"},
      // Everything after name= is the name, what looks like a keyword too.
      {"=ybegin size=3 name=a size=4 b", "a size=4 b"},
      {"=ybegin size=3 name=dir/sub/x.bin", "dir/sub/x.bin"},
      // A control byte is never part of a name.
      {"=ybegin size=3 name=abc\tdef", "abc"},
      {"=ybegin size=3 name=", ""},
      {"=ybegin size=3 name=   \r\n", ""},
      {"=ybegin size=3", "<none>"},
      // A key that only ends in "name" is another key.
      {"=ybegin size=3 filename=x", "<none>"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(name_of(row.line), row.name);
  }
}

TEST(YencLine, BeginReadsItsNumbersAndRefusesBadOnes) {
  yenc_begin b;
  // This size is 2^64 - 1, the largest that 64 bits hold; the first refused line below is one
  // more.
  const std::string full = "=ybegin part=2 total=5 line=128 size=18446744073709551615 name=x\r\n";
  ASSERT_TRUE(parse_ybegin(bytes(full), len(full), &b));
  EXPECT_EQ(b.part, 2u);
  EXPECT_EQ(b.total, 5u);
  EXPECT_EQ(b.line, 128u);
  EXPECT_TRUE(b.has_size);
  EXPECT_EQ(b.size, 18446744073709551615u);

  const std::string bare = "=ybegin line=128 size=0 name=x";
  ASSERT_TRUE(parse_ybegin(bytes(bare), len(bare), &b));
  // b still held part 2 and total 5 from the line before, so these zeros show that the parser
  // resets what a line leaves out.
  EXPECT_EQ(b.part, 0u);
  EXPECT_EQ(b.total, 0u);
  EXPECT_TRUE(b.has_size);
  EXPECT_EQ(b.size, 0u);

  // A written part=0 or total=0 is refused, which keeps 0 free to mean that the keyword was
  // absent. 4294967296 is 2^32, one more than a 32-bit part can hold.
  for (const char *bad : {"=ybegin size=18446744073709551616 name=x", "=ybegin size= name=x",
                          "=ybegin size=12a name=x", "=ybegin size=-1 name=x",
                          "=ybegin part=0 size=3 name=x", "=ybegin total=0 size=3 name=x",
                          "=ybegin part=4294967296 size=3 name=x", "=ybegin line=x size=3",
                          "=ypart begin=1 end=2"}) {
    SCOPED_TRACE(bad);
    const std::string line = bad;
    EXPECT_FALSE(parse_ybegin(bytes(line), len(line), &b));
  }
  // Keywords it does not know are passed over, whatever they hold.
  const std::string extra = "=ybegin crc=zz size=7 name=x";
  ASSERT_TRUE(parse_ybegin(bytes(extra), len(extra), &b));
  EXPECT_EQ(b.size, 7u);
}

TEST(YencLine, PartReadsItsOffsets) {
  yenc_part p;
  // Offsets count from 1 and include the end, so this part covers 768000 - 384001 + 1 = 384000
  // bytes.
  const std::string line = "=ypart begin=384001 end=768000\r\n";
  ASSERT_TRUE(parse_ypart(bytes(line), len(line), &p));
  EXPECT_TRUE(p.has_begin && p.has_end);
  EXPECT_EQ(p.begin, 384001u);
  EXPECT_EQ(p.end, 768000u);
  const std::string half = "=ypart end=3";
  ASSERT_TRUE(parse_ypart(bytes(half), len(half), &p));
  // The parse before set has_begin in the same p, so it must have been cleared here.
  EXPECT_FALSE(p.has_begin);
  EXPECT_TRUE(p.has_end);
  for (const char *bad : {"=ypart begin=x end=3", "=ypart begin=1 end=", "=yend size=3"}) {
    SCOPED_TRACE(bad);
    const std::string l = bad;
    EXPECT_FALSE(parse_ypart(bytes(l), len(l), &p));
  }
}

TEST(YencLine, EndReadsCrcsOfAnyCaseAndLength) {
  yenc_end e;
  // The two CRCs cover capital digits and a value shorter than eight digits, which reads as if it
  // had leading zeros.
  const std::string line = "=yend size=38400 part=1 pcrc32=61294DEC crc32=0f\r\n";
  ASSERT_TRUE(parse_yend(bytes(line), len(line), &e));
  EXPECT_TRUE(e.has_size);
  EXPECT_EQ(e.size, 38400u);
  EXPECT_EQ(e.part, 1u);
  EXPECT_TRUE(e.has_pcrc32);
  EXPECT_EQ(e.pcrc32, 0x61294decu);
  EXPECT_TRUE(e.has_crc32);
  EXPECT_EQ(e.crc32, 0x0fu);

  const std::string single = "=yend size=3 crc32=ffffffff";
  ASSERT_TRUE(parse_yend(bytes(single), len(single), &e));
  EXPECT_FALSE(e.has_pcrc32);
  // The line before left part 1 and a pcrc32 in e; neither may survive into a line without them.
  EXPECT_EQ(e.part, 0u);
  EXPECT_EQ(e.crc32, 0xffffffffu);

  // Nine hex digits are too many for 32 bits, and a 0x prefix is refused because x is no hex
  // digit.
  for (const char *bad : {"=yend size=3 crc32=123456789", "=yend size=3 crc32=",
                          "=yend size=3 pcrc32=12g4", "=yend size=3 crc32=0x12",
                          "=yend size=x", "=yend size=3 part=0", "=ybegin size=3"}) {
    SCOPED_TRACE(bad);
    const std::string l = bad;
    EXPECT_FALSE(parse_yend(bytes(l), len(l), &e));
  }
}

}  // namespace
