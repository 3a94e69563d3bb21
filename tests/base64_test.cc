// base64 files as sharutils' uuencode -m writes them, run through the
// program in a scratch directory: one file under -NM and a set of pieces,
// LF and CR LF, sizes 0 to 4 and large, names with spaces and UTF-8; the
// exact console text and the directory afterwards. The failing cases (a
// line cut short, a character changed, a piece missing) keep every piece
// and leave no output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"
#include "support/uuencode_m.h"

namespace {

// Plain, with spaces, and UTF-8 ("gr\u00fc\u00dfe \u20ac.txt").
const char *const NAMES[] = {"out.bin", "my file name.dat",
                             "gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac.txt"};

// The encoded file's lines, LF or CR LF.
std::vector<std::string> encoded_lines(const std::string &payload, const std::string &name,
                                       bool crlf) {
  const std::string text = uuencode_m(payload, name);
  return text_lines(crlf ? with_crlf(text) : text);
}

std::string eol_of(bool crlf) { return crlf ? "\r\n" : "\n"; }

// The lines shared out into count pieces (the begin line in the first, at
// least one line behind it in each), each behind mail headers that mark it
// and with a signature behind.
std::vector<std::string> make_pieces_of(const std::vector<std::string> &lines, int count,
                                        bool crlf) {
  const std::string eol = eol_of(crlf);
  std::vector<std::string> pieces;
  const std::size_t data = lines.size() - 1;
  for (int k = 0; k < count; ++k) {
    std::string piece = "From: sender@example.org" + eol + "Subject: a file (" +
                        std::to_string(k + 1) + "/" + std::to_string(count) + ")" + eol + eol;
    const std::size_t from = k == 0 ? 0 : 1 + data * static_cast<std::size_t>(k) / count;
    const std::size_t to = 1 + data * static_cast<std::size_t>(k + 1) / count;
    for (std::size_t i = from; i < to; ++i) piece += lines[i];
    pieces.push_back(piece + "-- " + eol + "Joe" + eol);
  }
  return pieces;
}

// temp.uue of a clean set: every line of the file with CR LF.
std::string merged_of(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    all += line.substr(0, end) + "\r\n";
  }
  return all;
}

std::string joining(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += part_name(k) + "..  done\n";
  return text + "\n";
}

std::map<std::string, std::string> as_pieces(const std::vector<std::string> &pieces) {
  std::map<std::string, std::string> files;
  for (std::size_t k = 0; k < pieces.size(); ++k)
    files[part_name(static_cast<int>(k) + 1)] = pieces[k];
  return files;
}

// One file under -NM, inside a mail with headers and a signature: decoded
// under the begin line's name, the input left as it was.
TEST(Base64, OneFileDecodesUnderNM) {
  SKIP_WITHOUT_UUENCODE();
  for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 300000u}) {
    for (const char *name : NAMES) {
      for (const bool crlf : {false, true}) {
        SCOPED_TRACE(std::to_string(len) + " bytes as " + name + (crlf ? ", CR LF" : ", LF"));
        const std::string payload = random_payload(len, static_cast<unsigned>(len) + 1);
        const std::string eol = eol_of(crlf);
        std::string mail = "From: sender@example.org" + eol + "Subject: a file" + eol + eol;
        for (const std::string &line : encoded_lines(payload, name, crlf)) mail += line;
        mail += "-- " + eol + "Joe" + eol;
        scratch_dir dir;
        dir.write("saved.eml", mail);
        const run_result r = run_quilta(dir, {"saved.eml", "-NM"});
        EXPECT_EQ(r.out, BANNER + "b64Decoding saved.eml --> " + name + "..\n\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.snapshot(),
                  (std::map<std::string, std::string>{{"saved.eml", mail}, {name, payload}}));
      }
    }
  }
}

// Pieces join into temp.uue (the begin line, the data, "====", CR LF each,
// the headers and signatures left out), decode, and are deleted; under -NK
// they stay. A file of 0 to 4 bytes has one line or none, and comes as one
// piece.
TEST(Base64, PiecesJoinAndDecode) {
  SKIP_WITHOUT_UUENCODE();
  for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 1000u, 250000u}) {
    for (const bool crlf : {false, true}) {
      const char *name = NAMES[len % 3];
      SCOPED_TRACE(std::to_string(len) + " bytes as " + name + (crlf ? ", CR LF" : ", LF"));
      const std::string payload = random_payload(len, static_cast<unsigned>(len) + 2);
      const std::vector<std::string> lines = encoded_lines(payload, name, crlf);
      const int count = len <= 4 ? 1 : len < 10000 ? 2 : 5;
      const std::vector<std::string> pieces = make_pieces_of(lines, count, crlf);
      const std::string decoding = std::string("b64Decoding temp.uue --> ") + name + "..\n\n";
      {
        scratch_dir dir;
        dir.write_pieces(pieces);
        const run_result r = run_quilta(dir, {});
        EXPECT_EQ(r.out, BANNER + joining(count) + decoding + "Removing segments 1-" +
                             std::to_string(count) + ".. done\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{
                                      {"temp.uue", merged_of(lines)}, {name, payload}}));
      }
      {
        scratch_dir dir;
        dir.write_pieces(pieces);
        const run_result r = run_quilta(dir, {"-NK"});
        EXPECT_EQ(r.out, BANNER + joining(count) + decoding);
        std::map<std::string, std::string> files = as_pieces(pieces);
        files["temp.uue"] = merged_of(lines);
        files[name] = payload;
        EXPECT_EQ(dir.snapshot(), files);
      }
    }
  }
}

// A damaged line, a piece missing: the run fails with its line, under -ND
// too (the join alone finds the damage), every piece stays as it was and
// no output is made.
TEST(Base64, FailuresKeepEveryPiece) {
  SKIP_WITHOUT_UUENCODE();
  for (const bool crlf : {false, true}) {
    const std::string eol = eol_of(crlf);
    const std::vector<std::string> lines =
        encoded_lines(random_payload(20000, 5), "out.bin", crlf);
    ASSERT_GT(lines.size(), 300u);
    const auto with_line = [&](std::size_t k, const std::string &text) {
      std::vector<std::string> changed = lines;
      changed[k] = text + eol;
      return make_pieces_of(changed, 3, crlf);
    };
    const std::string mid = lines[200].substr(0, 60);
    // The last line, "...=" for the 20 bytes behind the full lines, with
    // its first character changed.
    std::string last = lines[lines.size() - 2].substr(0, 28);
    last[0] = '.';
    const std::string damaged = "Damaged data line\n";
    // The last line of the first of three pieces (see make_pieces_of).
    const std::size_t end_of_first = (lines.size() - 1) / 3;
    const std::string at_end = lines[end_of_first].substr(0, 60);
    const struct {
      const char *name;
      std::vector<std::string> pieces;
      int failing;     // the piece the run fails on
      bool opened;     // ...which was opened, its progress text printed
      std::string error;
    } rows[] = {
        {"a line cut short", with_line(200, mid.substr(0, 44)), 2, true, damaged},
        {"a line cut inside a group", with_line(200, mid.substr(0, 50)), 2, true, damaged},
        {"a character changed", with_line(200, mid.substr(0, 30) + "." + mid.substr(31)), 2, true,
         damaged},
        {"padding inside the data", with_line(200, mid.substr(0, 58) + "=="), 2, true, damaged},
        {"the last line changed", with_line(lines.size() - 2, last), 3, true, damaged},
        // The last line of the first piece: text would end its data there.
        {"a piece's last line cut inside a group", with_line(end_of_first, at_end.substr(0, 37)), 1,
         true, damaged},
        {"a piece's last line with a tab put in",
         with_line(end_of_first, at_end.substr(0, 9) + "\t" + at_end.substr(9)), 1, true, damaged},
        // A shorter line can only be the last one: the signature behind it
        // shows it is not.
        {"a piece's last line cut to whole groups", with_line(end_of_first, at_end.substr(0, 40)), 1,
         true, damaged},
        // A later piece that begins with the last line, damaged, and "====":
        // it would pass for a header line of that piece.
        {"a later piece beginning with the last line, damaged", [&] {
           // A last line of 16 characters: a character changed leaves no
           // long run of the alphabet that would show it.
           const std::vector<std::string> short_last =
               encoded_lines(random_payload(4510, 7), "out.bin", crlf);
           const auto head = [&](int k) {
             return "From: sender@example.org" + eol + "Subject: a file (" + std::to_string(k) +
                    "/2)" + eol + eol;
           };
           std::string first = head(1), second = head(2);
           for (std::size_t i = 0; i + 2 < short_last.size(); ++i) first += short_last[i];
           std::string cut = short_last[short_last.size() - 2];
           cut[5] = '.';
           second += cut + short_last.back();
           const std::string sig = "-- " + eol + "Joe" + eol;
           return std::vector<std::string>{first + sig, second + sig};
         }(),
         2, true, damaged},
        {"a piece missing", [&] {
           std::vector<std::string> pieces = make_pieces_of(lines, 3, crlf);
           pieces[1] = pieces[2];
           pieces.pop_back();
           return pieces;
         }(),
         2, true, "Part out of order or missing\n"},
        {"the last piece missing", [&] {
           std::vector<std::string> pieces = make_pieces_of(lines, 3, crlf);
           pieces.pop_back();
           return pieces;
         }(),
         3, false, "File or path not found\n"},
    };
    for (const auto &r : rows) {
      for (const char *sw : {"", "-ND"}) {
        SCOPED_TRACE(std::string(r.name) + (crlf ? ", CR LF " : ", LF ") + sw);
        scratch_dir dir;
        dir.write_pieces(r.pieces);
        const run_result got = run_quilta(dir, sw[0] != 0 ? std::vector<std::string>{sw}
                                                          : std::vector<std::string>{});
        // The pieces before the failing one were joined.
        std::string joined;
        for (int k = 1; k < r.failing; ++k) joined += part_name(k) + "..  done\n";
        if (r.opened) joined += part_name(r.failing) + ".. ";
        EXPECT_EQ(got.out, BANNER + joined + "\r" + part_name(r.failing) + ": " + r.error);
        EXPECT_EQ(got.status, 1);
        std::map<std::string, std::string> files = dir.snapshot();
        files.erase("temp.uue");
        EXPECT_EQ(files, as_pieces(r.pieces));
      }
    }
  }
}

// Under -NM the same damage fails the decode, and no output is made.
TEST(Base64, ADamagedFileFailsUnderNM) {
  SKIP_WITHOUT_UUENCODE();
  std::vector<std::string> lines = encoded_lines(random_payload(5000, 6), "out.bin", false);
  lines[30] = lines[30].substr(0, 40) + "\n";
  std::string file;
  for (const std::string &line : lines) file += line;
  scratch_dir dir;
  dir.write("x.b64", file);
  const run_result r = run_quilta(dir, {"x.b64", "-NM"});
  EXPECT_EQ(r.out, BANNER + "b64Decoding x.b64 --> out.bin..\n\n\rx.b64: Damaged data line\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"x.b64", file}}));
}

// In a set of uu pieces a begin-base64 line in a later piece is text, as it
// was before base64 was read: the set still rebuilds.
TEST(Base64, ABeginBase64LineInALaterUuPieceIsText) {
  const std::string payload = random_payload(5000, 8);
  std::vector<std::string> pieces = make_pieces(payload, "out.bin", encoding::uu_grave, 3);
  pieces[1].insert(0, "X-Note: see below\r\nbegin-base64 644 zz\r\n");
  scratch_dir dir;
  dir.write_pieces(pieces);
  const run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("out.bin") && dir.read("out.bin") == payload);
}

}  // namespace
