// Whole runs of the program: random payloads encoded by the tests' own
// encoder, sent in pieces with mail headers and tails or as one encoded
// file, come back byte for byte, and the pieces go only when they should.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"

namespace {

const char *const OUT = "PAYLOAD.BIN";

const char *decoder_letters(encoding enc) { return enc == encoding::xx ? "xx" : "uu"; }

const char *encoding_name(encoding enc) {
  switch (enc) {
    case encoding::uu_grave: return "UuGrave";
    case encoding::uu_space: return "UuSpace";
    default: return "Xx";
  }
}

std::string merge_text(int count) {
  std::string text;
  for (int p = 1; p <= count; ++p) text += part_name(p) + "..  done\n";
  return text + "\n";
}

std::string decode_text(encoding enc, const std::string &input, const std::string &output) {
  return std::string(decoder_letters(enc)) + "Decoding " + input + " --> " + output + "..\n\n";
}

struct trip {
  encoding enc;
  std::size_t len;
  // The merger takes a piece only when its data begins with a full line, so
  // short payloads travel in one piece.
  int most_pieces;
};

void PrintTo(const trip &t, std::ostream *os) {
  *os << encoding_name(t.enc) << " payload of " << t.len << " bytes";
}

std::string trip_name(const testing::TestParamInfo<trip> &info) {
  return std::string(encoding_name(info.param.enc)) + "_" + std::to_string(info.param.len);
}

class MergedRoundTrip : public testing::TestWithParam<trip> {};

TEST_P(MergedRoundTrip, PiecesBecomeThePayloadAndAreRemoved) {
  const trip t = GetParam();
  const std::string payload = random_payload(t.len, static_cast<unsigned>(t.len) + 1);
  for (int count = 1; count <= t.most_pieces; ++count) {
    SCOPED_TRACE(testing::Message() << count << " pieces");
    scratch_dir dir;
    dir.write_pieces(make_pieces(payload, OUT, t.enc, count));
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + merge_text(count) + decode_text(t.enc, "temp.uue", OUT) +
                         "Removing segments 1-" + std::to_string(count) + ".. done\n");
    std::map<std::string, std::string> files = dir.snapshot();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.count("temp.uue"));
    EXPECT_TRUE(files[OUT] == payload) << "output differs from the payload";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, MergedRoundTrip,
    testing::ValuesIn(std::vector<trip>{
        {encoding::uu_grave, 45, 1},     {encoding::uu_grave, 46, 1},
        {encoding::uu_grave, 90, 1},     {encoding::uu_grave, 4500, 5},
        {encoding::uu_grave, 100000, 5}, {encoding::uu_grave, 300000, 5},
        {encoding::uu_space, 45, 1},     {encoding::uu_space, 46, 1},
        {encoding::uu_space, 90, 1},     {encoding::uu_space, 4500, 5},
        {encoding::uu_space, 100000, 5}, {encoding::uu_space, 300000, 5},
        {encoding::xx, 45, 1},           {encoding::xx, 46, 1},
        {encoding::xx, 90, 1},           {encoding::xx, 4500, 5},
        {encoding::xx, 100000, 5},       {encoding::xx, 300000, 5},
    }),
    trip_name);

class SingleFileRoundTrip : public testing::TestWithParam<trip> {};

TEST_P(SingleFileRoundTrip, EncodedFileBecomesThePayloadAndStays) {
  const trip t = GetParam();
  const std::string payload = random_payload(t.len, static_cast<unsigned>(t.len) + 2);
  const std::string encoded = encode_file(payload, OUT, t.enc);
  scratch_dir dir;
  dir.write("DATA.UUE", encoded);
  run_result r = run_quilta(dir, {"DATA.UUE", "-NM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + decode_text(t.enc, "DATA.UUE", OUT));
  std::map<std::string, std::string> files = dir.snapshot();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(files["DATA.UUE"] == encoded) << "the encoded file was changed";
  EXPECT_TRUE(files[OUT] == payload) << "output differs from the payload";
}

// xx data shorter than a full line is taken for uu (its first data line does
// not begin with 'h'), so xx starts at 45 bytes; ShortXxFileIsTakenForUu
// shows what becomes of the shorter ones.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SingleFileRoundTrip,
    testing::ValuesIn(std::vector<trip>{
        {encoding::uu_grave, 0, 1},      {encoding::uu_grave, 1, 1},
        {encoding::uu_grave, 2, 1},      {encoding::uu_grave, 44, 1},
        {encoding::uu_grave, 45, 1},     {encoding::uu_grave, 46, 1},
        {encoding::uu_grave, 90, 1},     {encoding::uu_grave, 100000, 1},
        {encoding::uu_grave, 300000, 1}, {encoding::uu_space, 0, 1},
        {encoding::uu_space, 1, 1},      {encoding::uu_space, 2, 1},
        {encoding::uu_space, 44, 1},     {encoding::uu_space, 45, 1},
        {encoding::uu_space, 46, 1},     {encoding::uu_space, 90, 1},
        {encoding::uu_space, 100000, 1}, {encoding::uu_space, 300000, 1},
        {encoding::xx, 45, 1},           {encoding::xx, 46, 1},
        {encoding::xx, 90, 1},           {encoding::xx, 100000, 1},
        {encoding::xx, 300000, 1},
    }),
    trip_name);

TEST(ShortXxFile, IsTakenForUu) {
  scratch_dir dir;
  dir.write("DATA.UUE", encode_file(random_payload(30, 4), OUT, encoding::xx));
  run_result r = run_quilta(dir, {"DATA.UUE", "-NM"});
  EXPECT_EQ(r.out, BANNER + decode_text(encoding::uu_grave, "DATA.UUE", OUT));
  // Read as uu, its first line holds small letters and is no uu data; the
  // zero-length line '+' reads as a uu line of 11 bytes that lost its spaces.
  EXPECT_EQ(dir.read(OUT), std::string(11, '\0'));
}

// Pieces of one payload and an encoded file of another lie side by side;
// each row says which one the run decodes and whether the pieces go.
TEST(Switches, PiecesAreRemovedOnlyWhenTheSwitchesSaySo) {
  const std::string merged = random_payload(4500, 21), single = random_payload(2000, 22);
  const std::vector<std::string> pieces = make_pieces(merged, "MERGED.BIN", encoding::uu_grave, 3);
  const std::string encoded = encode_file(single, "SINGLE.BIN", encoding::xx);
  const std::string removal = "Removing segments 1-3.. done\n";
  const std::string from_pieces =
      merge_text(3) + decode_text(encoding::uu_grave, "temp.uue", "MERGED.BIN");
  const std::string from_file = decode_text(encoding::xx, "DATA.UUE", "SINGLE.BIN");
  struct {
    std::vector<std::string> args;
    std::string console;
    const char *output;  // the decoded file, or null
    bool pieces_stay;
  } rows[] = {
      {{}, from_pieces + removal, "MERGED.BIN", false},
      {{"-NK"}, from_pieces, "MERGED.BIN", true},
      {{"-ND"}, merge_text(3) + removal, nullptr, false},
      {{"-ND", "-NK"}, merge_text(3), nullptr, true},
      {{"DATA.UUE", "-NM"}, from_file, "SINGLE.BIN", true},
      {{"DATA.UUE", "-NM", "-NK"}, from_file, "SINGLE.BIN", true},
  };
  for (const auto &row : rows) {
    std::string args;
    for (const std::string &a : row.args) args += a + " ";
    SCOPED_TRACE("args: " + args);
    scratch_dir dir;
    dir.write_pieces(pieces);
    dir.write("DATA.UUE", encoded);
    run_result r = run_quilta(dir, row.args);
    EXPECT_EQ(r.out, BANNER + row.console);
    std::map<std::string, std::string> expected;
    expected["DATA.UUE"] = encoded;
    if (row.pieces_stay)
      for (int p = 1; p <= 3; ++p) expected[part_name(p)] = pieces[static_cast<std::size_t>(p) - 1];
    std::map<std::string, std::string> files = dir.snapshot();
    bool merged_run = row.args.empty() || row.args[0] != "DATA.UUE";
    if (merged_run) {
      EXPECT_TRUE(files.count("temp.uue"));
      expected["temp.uue"] = files["temp.uue"];
    }
    if (row.output != nullptr)
      expected[row.output] = std::string(row.output) == "MERGED.BIN" ? merged : single;
    EXPECT_TRUE(files == expected) << "the directory is not as expected";
  }
}

}  // namespace
