// The program shell, run as a user runs it: the banner, the switches and the
// usage text, the refusals that end a run before any stage, which stages run
// for each set of switches, and the removal of the pieces. Each case checks
// the exact console bytes, the directory afterwards, and the exit status: 2
// for a command line that cannot be run, 1 after an error line or the
// version refusal, else 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"

namespace {

using files = std::map<std::string, std::string>;

const std::string USAGE =
    "usage:\n  quilta [input file] [switches]\n\n"
    "  -NK    Don't remove PART.nnn files after merging them.\n\n"
    "  -ND    Don't decode merged file.\n\n"
    "  -NM    Decode specified file and exit (no merge).\n\n";

const std::string CONFLICT = "\rQuilta: Can't specify both -ND and -NM\n";
const std::string NO_MEMORY = "\rQuilta: Memory allocation error\n";

// What a run does, as the switches select it.
enum class outcome {
  plain,           // merge, decode temp.uue, remove the piece
  keep,            // merge, decode temp.uue
  no_decode,       // merge, remove the piece
  no_decode_keep,  // merge only
  no_merge,        // decode IN.UUE only
  usage,           // the usage text, asked for
  version,         // the banner alone, asked for
  mistyped,        // the usage text for a command line that cannot run
  conflict,
};

const char *outcome_name(outcome o) {
  switch (o) {
    case outcome::plain: return "plain";
    case outcome::keep: return "keep";
    case outcome::no_decode: return "no_decode";
    case outcome::no_decode_keep: return "no_decode_keep";
    case outcome::no_merge: return "no_merge";
    case outcome::usage: return "usage";
    case outcome::version: return "version";
    case outcome::mistyped: return "mistyped";
    case outcome::conflict: return "conflict";
  }
  return "?";
}

// A directory with one piece, PART.001, carrying OUT.BIN, and a whole
// encoded file IN.UUE carrying NM.BIN, so that every stage leaves its own
// trace: temp.uue for the merge, OUT.BIN or NM.BIN for the decode, a missing
// PART.001 for the removal.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    piece_ = make_pieces(payload_, "OUT.BIN", encoding::uu_grave, 1)[0];
    in_uue_ = encode_file(nm_payload_, "NM.BIN", encoding::uu_grave);
    dir_.write("PART.001", piece_);
    dir_.write("IN.UUE", in_uue_);
    before_ = dir_.snapshot();
  }

  std::string expected_out(outcome o) const {
    const std::string merged = "PART.001..  done\n\n";
    const std::string decoded = "uuDecoding temp.uue --> OUT.BIN..\n\n";
    const std::string removed = "Removing segments 1-1.. done\n";
    switch (o) {
      case outcome::plain: return BANNER + merged + decoded + removed;
      case outcome::keep: return BANNER + merged + decoded;
      case outcome::no_decode: return BANNER + merged + removed;
      case outcome::no_decode_keep: return BANNER + merged;
      case outcome::no_merge: return BANNER + "uuDecoding IN.UUE --> NM.BIN..\n\n";
      case outcome::usage: return BANNER + USAGE;
      case outcome::version: return BANNER;
      case outcome::mistyped: return BANNER + USAGE;
      case outcome::conflict: return BANNER + CONFLICT;
    }
    return {};
  }

  files expected_files(outcome o) const {
    files all = before_;
    const std::string merged = encode_file(payload_, "OUT.BIN", encoding::uu_grave);
    switch (o) {
      case outcome::plain:
      case outcome::keep:
        all["temp.uue"] = merged;
        all["OUT.BIN"] = payload_;
        break;
      case outcome::no_decode:
      case outcome::no_decode_keep:
        all["temp.uue"] = merged;
        break;
      case outcome::no_merge:
        all["NM.BIN"] = nm_payload_;
        break;
      default:
        break;
    }
    if (o == outcome::plain || o == outcome::no_decode) all.erase("PART.001");
    return all;
  }

  // Checks a finished run against an outcome.
  void expect(const run_result &r, outcome o) const {
    SCOPED_TRACE(outcome_name(o));
    const bool refused = o == outcome::mistyped || o == outcome::conflict;
    EXPECT_EQ(r.status, refused ? 2 : 0);
    EXPECT_EQ(r.out, expected_out(o));
    EXPECT_EQ(dir_.snapshot(), expected_files(o));
  }

  const std::string payload_ = random_payload(300, 11);
  const std::string nm_payload_ = random_payload(100, 12);
  std::string piece_;
  std::string in_uue_;
  scratch_dir dir_;
  files before_;
};

TEST_F(Shell, BannerComesFirstOnEveryRun) {
  run_result r = run_quilta(dir_, {"-X"});
  EXPECT_EQ(r.status, 2);
  const std::string head = "\rQuilta 1.10\n";
  ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // Then the notice line and an empty line.
  const std::size_t notice_end = r.out.find('\n', head.size());
  ASSERT_NE(notice_end, std::string::npos);
  EXPECT_GT(notice_end, head.size());
  EXPECT_EQ(r.out.substr(notice_end, 2), "\n\n");
  EXPECT_EQ(r.out.substr(0, notice_end + 2), BANNER);
}

TEST_F(Shell, SwitchesSelectTheStages) {
  const std::string long_switch = "-NK" + std::string(77, 'x');
  struct switch_case {
    std::vector<std::string> args;
    outcome result;
  };
  const switch_case cases[] = {
      {{}, outcome::plain},
      // A name without -NM changes nothing; a second name is passed over.
      {{"IN.UUE"}, outcome::plain},
      {{"IN.UUE", "other.uue"}, outcome::plain},
      {{"-NK"}, outcome::keep},
      {{"-nk"}, outcome::keep},
      {{"/NK"}, outcome::keep},
      {{"-Nk"}, outcome::keep},
      {{"/nK"}, outcome::keep},
      {{"-NKX"}, outcome::keep},
      {{long_switch}, outcome::keep},
      {{"-NK", std::string(200, 'y')}, outcome::keep},
      {{"-ND"}, outcome::no_decode},
      {{"/nd", "-ND"}, outcome::no_decode},
      {{"-NDM"}, outcome::no_decode},
      {{"-ND", "-NK"}, outcome::no_decode_keep},
      {{"IN.UUE", "/nk", "-nd"}, outcome::no_decode_keep},
      {{"IN.UUE", "-NM"}, outcome::no_merge},
      {{"IN.UUE", "/nm"}, outcome::no_merge},
      {{"IN.UUE", "-NM", "-NK"}, outcome::no_merge},
      {{"IN.UUE", "-NK", "-nM"}, outcome::no_merge},
      // Only the first argument can be the name; -NM without one cannot run.
      {{"-NM", "IN.UUE"}, outcome::mistyped},
      {{"-NM", "-NK"}, outcome::mistyped},
      {{"", "-NM"}, outcome::mistyped},
      // A third character that is no switch, or none: a slip such as -NL for
      // -NK must not run the job that deletes the pieces.
      {{"-N"}, outcome::mistyped},
      {{"-NX"}, outcome::mistyped},
      {{"-NL"}, outcome::mistyped},
      {{"-NXK"}, outcome::mistyped},
      {{"-NK", "/n"}, outcome::mistyped},
      {{"IN.UUE", "-NM", "/Nz"}, outcome::mistyped},
      {{"-"}, outcome::mistyped},
      {{"/"}, outcome::mistyped},
      {{"-X"}, outcome::mistyped},
      {{"/K"}, outcome::mistyped},
      {{"-K", "-NK"}, outcome::mistyped},
      {{"-help"}, outcome::mistyped},
      {{"--versio"}, outcome::mistyped},
      {{"IN.UUE", "-NM", "-"}, outcome::mistyped},
      // The usage text and the version, asked for, in any case.
      {{"-?"}, outcome::usage},
      {{"/?"}, outcome::usage},
      {{"-h"}, outcome::usage},
      {{"/H"}, outcome::usage},
      {{"--help"}, outcome::usage},
      {{"--HeLp"}, outcome::usage},
      {{"IN.UUE", "-NM", "-h"}, outcome::usage},
      {{"--version"}, outcome::version},
      {{"--VERSION", "-NK"}, outcome::version},
      {{"-ND", "-NM", "--version"}, outcome::version},
      // A mistyped switch wins over every other word: nothing it asks runs.
      {{"--help", "-NL"}, outcome::mistyped},
      {{"-X", "--version"}, outcome::mistyped},
      {{"-h", "--version"}, outcome::usage},
      // The conflict is tested after the whole scan: a bad switch wins.
      {{"-ND", "-NM", "-X"}, outcome::mistyped},
      {{"-X", "-ND", "-NM"}, outcome::mistyped},
      {{"-ND", "-NM"}, outcome::conflict},
      {{"-NM", "-ND"}, outcome::conflict},
      {{"IN.UUE", "-nm", "other", "-NK", "/nd"}, outcome::conflict},
  };
  for (const switch_case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("quilta" + shown);
    dir_.write("PART.001", piece_);
    for (const char *name : {"temp.uue", "OUT.BIN", "NM.BIN"})
      std::filesystem::remove(dir_.file(name));
    expect(run_quilta(dir_, c.args), c.result);
  }
}

TEST_F(Shell, VersionBelowThreeEndsTheRunAfterTheBanner) {
  struct version_case {
    std::string plan;
    std::vector<std::string> args;
  };
  const version_case cases[] = {
      {"version=2", {}},
      {"version=2", {"-X"}},
      {"version=2", {"--version"}},
      {"version=2", {"-ND", "-NM"}},
      {"version=0", {"IN.UUE", "-NM"}},
  };
  for (const version_case &c : cases) {
    SCOPED_TRACE(c.plan);
    run_result r = run_quilta_faulty(dir_, c.args, c.plan);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "DOS 3.00 or above required\n");
    EXPECT_EQ(dir_.snapshot(), before_);
  }
  expect(run_quilta_faulty(dir_, {}, "version=3"), outcome::plain);
}

TEST_F(Shell, FailedBufferEndsTheRunWithTheMemoryLine) {
  // The status check also catches a buffer left unreleased when the
  // sanitizer build's leak check runs at exit.
  struct alloc_case {
    std::string plan;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const alloc_case cases[] = {
      {"alloc:1:0", {}, BANNER + NO_MEMORY, 1},
      {"alloc:2:0", {}, BANNER + NO_MEMORY, 1},
      {"alloc:1:0", {"IN.UUE", "-NM"}, BANNER + NO_MEMORY, 1},
      {"alloc:2:0", {"-NK"}, BANNER + NO_MEMORY, 1},
      // The buffers are taken only after the switches have been checked.
      {"alloc:1:0", {"-ND", "-NM"}, BANNER + CONFLICT, 2},
      {"alloc:1:0", {"-X"}, BANNER + USAGE, 2},
      {"alloc:1:0", {"-h"}, BANNER + USAGE, 0},
  };
  for (const alloc_case &c : cases) {
    SCOPED_TRACE(c.plan);
    run_result r = run_quilta_faulty(dir_, c.args, c.plan);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(dir_.snapshot(), before_);
  }
}

TEST_F(Shell, FirstArgumentOverSeventyNineBytesIsRefused) {
  // Never cut short: the first 79 bytes could name another file.
  const std::string name79 = std::string(75, 'n') + ".UUE";
  const std::string name80 = "N" + name79;
  dir_.write(name79, in_uue_);
  before_ = dir_.snapshot();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{name80}, {name80, "-NM"}}) {
    SCOPED_TRACE(args.size());
    run_result r = run_quilta(dir_, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "\r" + name80 + ": File or path not found\n");
    EXPECT_EQ(dir_.snapshot(), before_);
  }

  run_result r = run_quilta(dir_, {name79, "-NM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "uuDecoding " + name79 + " --> NM.BIN..\n\n");
  EXPECT_EQ(dir_.read("NM.BIN"), nm_payload_);
}

TEST_F(Shell, FailedMergeEndsTheRun) {
  // A temp.uue left by an earlier run would decode if the decode stage ran.
  dir_.write("PART.001", "Subject: no data here\r\n\r\nJust text.\r\n");
  dir_.write("temp.uue", encode_file(payload_, "OUT.BIN", encoding::uu_grave));
  before_ = dir_.snapshot();
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"-ND"}, {"-NK"}}) {
    SCOPED_TRACE(args.size());
    run_result r = run_quilta(dir_, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001.. \rPART.001: No 'begin' found\n");
    EXPECT_EQ(dir_.snapshot(), before_);
  }

  std::filesystem::remove(dir_.file("PART.001"));
  before_ = dir_.snapshot();
  run_result r = run_quilta(dir_, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "\rPART.001: File or path not found\n");
  EXPECT_EQ(dir_.snapshot(), before_);
}

TEST_F(Shell, FailedDecodeKeepsThePieces) {
  // A directory under the output name makes the decode stage fail.
  std::filesystem::create_directory(dir_.file("OUT.BIN"));
  run_result r = run_quilta(dir_, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "PART.001..  done\n\n\rOUT.BIN: Access denied\n");
  files expected = before_;
  expected["OUT.BIN"] = "<dir>";
  expected["temp.uue"] = encode_file(payload_, "OUT.BIN", encoding::uu_grave);
  EXPECT_EQ(dir_.snapshot(), expected);

  // Without the decode stage nothing fails, and the piece goes.
  r = run_quilta(dir_, {"-ND"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "PART.001..  done\n\nRemoving segments 1-1.. done\n");
  expected.erase("PART.001");
  EXPECT_EQ(dir_.snapshot(), expected);
}

TEST(ShellRemoval, FailedDeleteStopsTheRemoval) {
  const std::string payload = random_payload(2000, 21);
  const std::vector<std::string> pieces = make_pieces(payload, "OUT.BIN", encoding::uu_grave, 3);
  struct delete_case {
    std::string plan;
    int failing;  // the piece whose delete fails
    std::string message;
  };
  const delete_case cases[] = {
      {"delete:1:5", 1, "Access denied"},
      {"delete:2:5", 2, "Access denied"},
      {"delete:3:2", 3, "File or path not found"},
      {"delete:2:3", 2, "Unknown error"},
  };
  for (const delete_case &c : cases) {
    SCOPED_TRACE(c.plan);
    scratch_dir dir;
    dir.write_pieces(pieces);
    run_result r = run_quilta_faulty(dir, {}, c.plan);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002..  done\nPART.003..  done\n\n" +
                         "uuDecoding temp.uue --> OUT.BIN..\n\n" + "Removing segments 1-3.. \n\n\r" +
                         part_name(c.failing) + ": " + c.message + "\n");
    // The pieces before the failing one are gone; it and those after it
    // were not touched.
    files expected = {{"OUT.BIN", payload},
                      {"temp.uue", encode_file(payload, "OUT.BIN", encoding::uu_grave)}};
    for (int k = c.failing; k <= 3; ++k) expected[part_name(k)] = pieces[k - 1];
    EXPECT_EQ(dir.snapshot(), expected);
  }
}

TEST(ShellRemoval, PiecesNamedInLowerCaseAreJoinedAndRemoved) {
  const std::string payload = random_payload(1000, 31);
  const std::vector<std::string> pieces = make_pieces(payload, "OUT.BIN", encoding::uu_grave, 2);
  scratch_dir dir;
  dir.write("part.001", pieces[0]);
  dir.write("Part.002", pieces[1]);
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002..  done\n\n" +
                       "uuDecoding temp.uue --> OUT.BIN..\n\nRemoving segments 1-2.. done\n");
  EXPECT_EQ(dir.snapshot(),
            (files{{"OUT.BIN", payload},
                   {"temp.uue", encode_file(payload, "OUT.BIN", encoding::uu_grave)}}));
}

}  // namespace
