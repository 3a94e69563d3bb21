// Hostile input through the whole program: begin-line names that point out
// of the current directory or at the pieces themselves, and part files of
// bytes no mail program would write. Each run must end with a clear error
// line or a correct result, and never create anything outside the
// directory it runs in or delete the file it just decoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/encode.h"
#include "support/in_process.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using files = std::map<std::string, std::string>;

const std::regex ERROR_LINE("\r[^\r\n]+: [^\r\n]+\n");

bool has_error_line(const run_result &r) {
  std::string console = r.out.substr(BANNER.size());
  return std::regex_search(console, ERROR_LINE);
}

// A run in a directory one level below a scratch directory, so that
// anything made outside the run's directory shows up next to it.
class HostileInput : public testing::Test {
 protected:
  void SetUp() override { fs::create_directory(run_dir()); }

  std::string run_dir() const { return outer_.file("run"); }
  void write(const std::string &name, const std::string &bytes) const {
    outer_.write("run/" + name, bytes);
  }
  void write_pieces(const std::vector<std::string> &pieces) const {
    for (std::size_t k = 0; k < pieces.size(); ++k)
      write(part_name(static_cast<int>(k) + 1), pieces[k]);
  }
  files after() const {
    files all;
    for (const auto &entry : fs::directory_iterator(run_dir())) {
      std::string name = entry.path().filename().string();
      all[name] = entry.is_directory() ? "<dir>" : outer_.read("run/" + name);
    }
    return all;
  }
  // Nothing but the run's own directory may be in the outer one.
  void expect_nothing_outside() const {
    auto outside = outer_.snapshot();
    EXPECT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside.count("run"), 1u);
  }

  scratch_dir outer_;
};

// Begin-line names that name a directory, a drive or a path: the output is
// made under the last component in the current directory, or refused with
// an error line when that component is no file name.
TEST_F(HostileInput, BeginLineNamesStayInTheCurrentDirectory) {
  struct name_case {
    const char *begin_name;
    const char *made;   // the output file, or nullptr when refused
    const char *error;  // the error line when refused
  };
  const name_case cases[] = {
      {"..", nullptr, "\r..: Access denied\n"},
      {".", nullptr, "\r.: Access denied\n"},
      {"/etc/x", "x", nullptr},
      {"C:..\\x", "x", nullptr},
      {"a/../../x", "x", nullptr},
      {"/tmp/qlt_abs", "qlt_abs", nullptr},
      {"\\\\srv\\s\\x", "x", nullptr},
      {"sub/", nullptr, "\rtemp.uue: Output file error\n"},
  };
  const std::string payload = random_payload(500, 11);
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.begin_name);
    for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
    const bool etc_x_before = fs::exists("/etc/x");
    const bool abs_before = fs::exists("/tmp/qlt_abs");
    std::vector<std::string> pieces = make_pieces(payload, c.begin_name, encoding::uu_grave, 2);
    write_pieces(pieces);

    run_result r = run_program(QUILTA_BIN, run_dir(), {});
    EXPECT_EQ(r.status, c.made != nullptr ? 0 : 1);
    files left = after();
    expect_nothing_outside();
    EXPECT_EQ(fs::exists("/etc/x"), etc_x_before);
    EXPECT_EQ(fs::exists("/tmp/qlt_abs"), abs_before);
    if (c.made != nullptr) {
      EXPECT_FALSE(has_error_line(r)) << r.out;
      EXPECT_EQ(left.size(), 2u);
      EXPECT_EQ(left[c.made], payload);
      EXPECT_TRUE(left.count("temp.uue"));
    } else {
      EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
      EXPECT_EQ(left.size(), 3u);
      EXPECT_EQ(left[part_name(1)], pieces[0]);
      EXPECT_EQ(left[part_name(2)], pieces[1]);
    }
  }
}

// A begin line naming one of the pieces: decoding over it would destroy the
// lines only it holds, for good once a run fails or is run again. The name is
// refused before anything is made, ignoring case as the pieces are found,
// and on Windows the dots and spaces that end a name as the host does; a
// name outside the set merged, or any name under -NM, is decoded.
TEST_F(HostileInput, OutputNamedLikeAPieceIsRefused) {
  struct collision_case {
    const char *begin_name;
    const char *piece_prefix;  // how the pieces are named on disk
    bool refused;
  };
  const collision_case cases[] = {
      {"PART.001", "PART", true},
      {"PART.003", "PART", true},
      {"PART.002", "part", true},
      {"Part.001", "part", true},
      {"PART.004", "PART", false},
      // Windows drops the dots and spaces that end a name: there these open
      // the pieces; elsewhere they are names of their own.
      {"PART.001.", "PART", QUILTA_TARGET_WINDOWS != 0},
      {"PART.002 .", "PART", QUILTA_TARGET_WINDOWS != 0},
  };
  const std::string payload = random_payload(900, 12);
  for (const collision_case &c : cases) {
    SCOPED_TRACE(std::string(c.begin_name) + " over " + c.piece_prefix + ".nnn");
    for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
    std::vector<std::string> pieces = make_pieces(payload, c.begin_name, encoding::xx, 3);
    files before;
    for (int k = 1; k <= 3; ++k) {
      const std::string name = std::string(c.piece_prefix) + part_name(k).substr(4);
      write(name, pieces[static_cast<std::size_t>(k - 1)]);
      before[name] = pieces[static_cast<std::size_t>(k - 1)];
    }

    run_result r = run_program(QUILTA_BIN, run_dir(), {});
    files left = after();
    const std::string merged = "PART.001..  done\nPART.002..  done\nPART.003..  done\n\n";
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, BANNER + merged + "\r" + c.begin_name + ": Access denied\n");
      ASSERT_TRUE(left.count("temp.uue"));
      left.erase("temp.uue");
      EXPECT_EQ(left, before);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(left.size(), 2u);
      EXPECT_EQ(left[c.begin_name], payload);
    }
    expect_nothing_outside();
  }

  // Under -NM no set is merged: the name is the sender's to choose.
  for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
  write("IN.XXE", encode_file(payload, "PART.002", encoding::xx));
  run_result r = run_program(QUILTA_BIN, run_dir(), {"IN.XXE", "-NM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after()["PART.002"], payload);
}

// A piece that is a link to "temp.uue" must never be read while the merge
// writes it, or it would grow until the disk is full. The merge writes a new
// file under a hidden name, so the link finds no file (or the old one) and
// the run ends with an error line; nothing is decoded or removed.
TEST_F(HostileInput, PieceLinkedToTheMergedFileIsNeverReadWhileWritten) {
  const std::string payload = random_payload(60000, 14);
  std::vector<std::string> pieces = make_pieces(payload, "x.bin", encoding::uu_grave, 2);
  write(part_name(1), pieces[0]);
  ASSERT_EQ(symlink("temp.uue", (run_dir() + "/PART.002").c_str()), 0);
  run_result r = run_program(QUILTA_BIN, run_dir(), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "PART.001..  done\n\rPART.002: File or path not found\n");
  files left = after();
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(left[part_name(1)], pieces[0]);
  EXPECT_TRUE(fs::is_symlink(run_dir() + "/PART.002"));
  EXPECT_LT(left["temp.uue"].size(), 2 * pieces[0].size());
  expect_nothing_outside();
}

// Inputs that are no files: a FIFO would block or read as empty, a link to
// /dev/zero would never end. Each is refused with one error line, as a piece
// and as the -NM input, and nothing is made or removed.
TEST_F(HostileInput, FifoAndDevicePiecesAreRefused) {
  for (bool fifo : {true, false}) {
    for (bool no_merge : {false, true}) {
      SCOPED_TRACE(std::string(fifo ? "FIFO" : "/dev/zero") + (no_merge ? " under -NM" : ""));
      for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
      const std::string path = run_dir() + "/PART.001";
      if (fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      } else {
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
      }
      std::vector<std::string> args;
      if (no_merge) args = {"PART.001", "-NM"};
      run_result r = run_program(QUILTA_BIN, run_dir(), args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, BANNER + "\rPART.001: Access denied\n");
      // Only the piece itself is there (reading a FIFO here would wait).
      EXPECT_EQ(std::distance(fs::directory_iterator(run_dir()), fs::directory_iterator()), 1);
      EXPECT_TRUE(fifo ? fs::is_fifo(path) : fs::is_symlink(path));
    }
  }
}

// Part files of several megabytes that a line reader cannot split into
// lines: no line end behind the begin line, all NUL, all high bytes. Each
// run ends with one clear error line, and the pieces, or the -NM input, are
// left as they were.
TEST_F(HostileInput, HugeFilesWithoutLinesEndInAnErrorLine) {
  const std::string payload = random_payload(3 << 20, 13);
  std::string encoded = encode_file(payload, "x.bin", encoding::uu_grave);
  const std::size_t data_at = encoded.find('\n') + 1;
  std::string lines = encoded.substr(data_at);
  std::erase(lines, '\r');
  std::erase(lines, '\n');
  const std::string no_line_ends = encoded.substr(0, data_at) + lines;
  struct huge_case {
    const char *name;
    std::string bytes;
    const char *merge_error;   // as the only piece
    const char *decode_error;  // as the -NM input
  };
  const huge_case cases[] = {
      {"no_line_ends", no_line_ends, "\rPART.001: Damaged data line\n",
       "\rbig.uue: Damaged data line\n"},
      {"nul", std::string(5 << 20, '\0'), "\rPART.001: No 'begin' found\n",
       "\rbig.uue: No 'begin' found\n"},
      {"high", std::string(5 << 20, '\xE8'), "\rPART.001: No 'begin' found\n",
       "\rbig.uue: No 'begin' found\n"},
  };
  for (const huge_case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
    write(part_name(1), c.bytes);
    run_result merged = run_program(QUILTA_BIN, run_dir(), {});
    EXPECT_EQ(merged.status, 1);
    EXPECT_NE(merged.out.find(c.merge_error), std::string::npos) << merged.out;
    files left = after();
    EXPECT_EQ(left[part_name(1)], c.bytes);
    EXPECT_FALSE(left.count("x.bin"));

    write("big.uue", c.bytes);
    run_result decoded = run_program(QUILTA_BIN, run_dir(), {"big.uue", "-NM"});
    EXPECT_EQ(decoded.status, 1);
    EXPECT_NE(decoded.out.find(c.decode_error), std::string::npos) << decoded.out;
    EXPECT_EQ(after()["big.uue"], c.bytes);
    expect_nothing_outside();
  }
}

// NUL, 0x80 and 0xFF put in turn at every position of a small two-piece set.
// A run either ends with an error line, every piece as it was, or succeeds
// with a result that differs from the payload only near the damage: at most
// two data lines of it missing or changed (a damaged count or line end makes
// a line no data, or joins two lines into one), and at most three lines of
// other text decoded in their place (a damaged end-of-part line lets the
// signature behind it into the merged file).
TEST_F(HostileInput, StrayBytesAnywhereGiveAnErrorOrANearbyDifference) {
  SKIP_ON_WINDOWS_TARGET("runs the program inside the test process, so it tests the native build");
  const std::string payload = random_payload(300, 14);
  const auto near_payload = [&payload](const std::string &made) {
    std::size_t same_front = 0, same_back = 0;
    const std::size_t shorter = std::min(made.size(), payload.size());
    while (same_front < shorter && made[same_front] == payload[same_front]) ++same_front;
    while (same_back < shorter - same_front &&
           made[made.size() - 1 - same_back] == payload[payload.size() - 1 - same_back])
      ++same_back;
    const std::size_t same = same_front + same_back;
    return payload.size() - same <= 2 * 45 && made.size() - same <= 3 * 95;
  };
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    const std::vector<std::string> pieces = make_pieces(payload, "DATA.BIN", enc, 2);
    for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
      for (std::size_t at = 0; at < pieces[piece].size(); ++at) {
        for (char stray : {'\0', '\x80', '\xFF'}) {
          std::vector<std::string> damaged = pieces;
          damaged[piece][at] = stray;
          for (const auto &entry : fs::directory_iterator(run_dir())) fs::remove_all(entry.path());
          write_pieces(damaged);
          run_result r = run_in_process(run_dir(), {});
          EXPECT_EQ(r.status, has_error_line(r) ? 1 : 0);
          files left = after();
          std::string where = (enc == encoding::xx ? "xx " : "uu ") + part_name(int(piece) + 1) +
                              " byte " + std::to_string(at) + " = " +
                              std::to_string(static_cast<unsigned char>(stray));
          if (has_error_line(r)) {
            EXPECT_EQ(left[part_name(1)], damaged[0]) << where;
            EXPECT_EQ(left[part_name(2)], damaged[1]) << where;
            EXPECT_LE(left.size(), 4u) << where;
            continue;
          }
          // Success: the pieces are gone, temp.uue and one output are left.
          ASSERT_EQ(left.size(), 2u) << where << "\n" << r.out;
          left.erase("temp.uue");
          EXPECT_TRUE(near_payload(left.begin()->second)) << where << " made " << left.begin()->first;
        }
      }
    }
  }
  expect_nothing_outside();
}

}  // namespace
