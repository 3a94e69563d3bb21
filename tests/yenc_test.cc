// yEnc postings as Debian's encoders write them, run through the program in
// a scratch directory: the articles of a posting in one file under -NM, and
// a set of pieces, each PART.k holding part k; LF and CR LF, sizes 0 to 4
// and large, names with spaces and UTF-8, one part and several, with
// total= and without. The exact console text and the directory afterwards.
// The failing cases (a byte changed, a part missing, parts out of order, a
// wrong size=) keep every piece and leave no output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"
#include "support/yenc_oracle.h"

namespace {

// The UTF-8 name as one literal (octal escapes end after three digits).
const char *const NAMES[] = {"out.bin", "my file name.dat", "gr\303\274\303\237e \342\202\254.txt"};

std::string joined(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts) all += p;
  return all;
}

// temp.uue of a clean set: the yEnc lines of each article, from =ybegin
// to =yend, every line with CR LF.
std::string merged_of(const std::vector<std::string> &articles) {
  std::string all;
  for (const std::string &article : articles) {
    const std::size_t from = article.find("=ybegin");
    const std::size_t end = article.find_first_of("\r\n", article.find("\n=yend") + 1);
    const std::string lines = article.substr(from, end + 1 - from);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == '\r' || lines[i] == '\n') {
        if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') ++i;
        all += "\r\n";
      } else {
        all += lines[i];
      }
    }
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

// The same names with the same contents; only the names and sizes are
// printed when they differ, not the megabytes of binary.
void expect_same(const std::map<std::string, std::string> &got,
                 const std::map<std::string, std::string> &want) {
  const auto shape = [](const std::map<std::string, std::string> &files) {
    std::string text;
    for (const auto &[name, bytes] : files) text += name + " " + std::to_string(bytes.size()) + "\n";
    return text;
  };
  EXPECT_EQ(shape(got), shape(want));
  EXPECT_TRUE(got == want) << "the contents differ";
}

void expect_files(const scratch_dir &dir, const std::map<std::string, std::string> &want) {
  expect_same(dir.snapshot(), want);
}

// The articles of a posting in one file under -NM: decoded under the name
// of its =ybegin, the input left as it was.
TEST(Yenc, OnePostingDecodesUnderNM) {
  for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 300000u}) {
    for (const char *name : NAMES) {
      for (const bool lf : {false, true}) {
        for (int parts : {1, 3}) {
          if (parts > 1 && len < 3) continue;
          SCOPED_TRACE(std::to_string(len) + " bytes as " + name + (lf ? ", LF" : ", CR LF") +
                       ", parts " + std::to_string(parts));
          const std::string payload = random_payload(len, static_cast<unsigned>(len) + 1);
          yenc_post_style style;
          style.encoder = len % 2 ? "yenc" : "sabyenc";
          style.parts = parts;
          style.lf = lf;
          const std::string file = joined(yenc_articles(payload, name, style)) + "-- \nJoe\n";
          scratch_dir dir;
          dir.write("saved.eml", file);
          const run_result r = run_quilta(dir, {"saved.eml", "-NM"});
          EXPECT_EQ(r.out, BANNER + "yEncDecoding saved.eml --> " + name + "..\n\n");
          EXPECT_EQ(r.status, 0);
          expect_files(dir, {{"saved.eml", file}, {name, payload}});
        }
      }
    }
  }
}

// Pieces, one part each, join into temp.uue (the yEnc lines, CR LF each,
// headers and text around left out), decode, and are deleted; under -NK
// they stay.
TEST(Yenc, PiecesJoinAndDecode) {
  for (std::size_t len : {1u, 4u, 1000u, 250000u}) {
    for (const bool lf : {false, true}) {
      const char *name = NAMES[len % 3];
      const int count = len < 4 ? 1 : len < 10000 ? 2 : 5;
      SCOPED_TRACE(std::to_string(len) + " bytes as " + name + (lf ? ", LF" : ", CR LF"));
      const std::string payload = random_payload(len, static_cast<unsigned>(len) + 2);
      yenc_post_style style;
      style.parts = count;
      style.lf = lf;
      style.total = len != 250000;
      const std::vector<std::string> articles = yenc_articles(payload, name, style);
      ASSERT_EQ(articles.size(), static_cast<std::size_t>(count));
      std::vector<std::string> pieces = articles;
      for (std::string &piece : pieces) piece += "-- \r\nJoe\r\n";
      const std::string decoding = std::string("yEncDecoding temp.uue --> ") + name + "..\n\n";
      for (const char *sw : {"", "-NK"}) {
        SCOPED_TRACE(sw);
        scratch_dir dir;
        dir.write_pieces(pieces);
        const run_result r =
            run_quilta(dir, sw[0] != 0 ? std::vector<std::string>{sw} : std::vector<std::string>{});
        std::map<std::string, std::string> files;
        if (sw[0] != 0) {
          EXPECT_EQ(r.out, BANNER + joining(count) + decoding);
          files = as_pieces(pieces);
        } else {
          EXPECT_EQ(r.out, BANNER + joining(count) + decoding + "Removing segments 1-" +
                               std::to_string(count) + ".. done\n");
        }
        EXPECT_EQ(r.status, 0);
        files["temp.uue"] = merged_of(articles);
        files[name] = payload;
        expect_files(dir, files);
      }
    }
  }
}

// uuenview's parts (no headers, LF, no total=) as pieces: the last is the
// one that ends at the size.
TEST(Yenc, AnOlderEncodersPartsJoin) {
  const std::string payload = random_payload(120000, 3);
  const std::vector<std::string> pieces = uuenview_parts(payload, "old file.bin", 200);
  ASSERT_GE(pieces.size(), 3u);
  scratch_dir dir;
  dir.write_pieces(pieces);
  const int count = static_cast<int>(pieces.size());
  const run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.out, BANNER + joining(count) + "yEncDecoding temp.uue --> old file.bin..\n\n" +
                       "Removing segments 1-" + std::to_string(count) + ".. done\n");
  expect_files(dir, {{"temp.uue", merged_of(pieces)}, {"old file.bin", payload}});
}

// The offset of a plain data byte inside a data line of the article.
std::size_t plain_data_byte(const std::string &article) {
  std::size_t at = article.find('\n', article.find("=ypart")) + 1;
  for (at += 300; at < article.size(); ++at)
    if (article[at] >= '0' && article[at] <= '8' && article[at - 1] != '=') return at;
  ADD_FAILURE() << "no plain data byte";
  return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A changed posting fails the run with its check's line, in the join where
// the pieces show it (under -ND too) or in the decode; every piece stays as
// it was and no output is made.
TEST(Yenc, FailuresKeepEveryPiece) {
  const std::string payload = random_payload(60000, 5);
  yenc_post_style style;
  style.parts = 3;
  const std::vector<std::string> parts = yenc_articles(payload, "out.bin", style);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> one_byte = parts;
  one_byte[1][plain_data_byte(one_byte[1])] ^= 1;
  const std::string decoding = "yEncDecoding temp.uue --> out.bin..\n\n";
  const struct {
    const char *name;
    std::vector<std::string> pieces;
    int failing;  // the piece the join fails on; 0: the decode fails
    bool opened;  // ...which was opened, its progress text printed
    std::string error;
  } rows[] = {
      {"one byte changed in a part", one_byte, 0, true, "Checksum error\n"},
      {"a wrong size=", {parts[0], replaced(parts[1], "=yend size=20000", "=yend size=20001"), parts[2]},
       0, true, "Size mismatch\n"},
      {"a part missing", {parts[0], parts[2]}, 2, true, "Part out of order or missing\n"},
      {"parts out of order", {parts[1], parts[0], parts[2]}, 1, true,
       "Part out of order or missing\n"},
      {"the last part missing", {parts[0], parts[1]}, 3, false, "File or path not found\n"},
  };
  for (const auto &row : rows) {
    for (const char *sw : {"", "-ND"}) {
      if (row.failing == 0 && sw[0] != 0) continue;
      SCOPED_TRACE(std::string(row.name) + " " + sw);
      scratch_dir dir;
      dir.write_pieces(row.pieces);
      const run_result got =
          run_quilta(dir, sw[0] != 0 ? std::vector<std::string>{sw} : std::vector<std::string>{});
      std::string text;
      if (row.failing == 0) {
        text = joining(static_cast<int>(row.pieces.size())) + decoding + "\rtemp.uue: " + row.error;
      } else {
        for (int k = 1; k < row.failing; ++k) text += part_name(k) + "..  done\n";
        if (row.opened) text += part_name(row.failing) + ".. ";
        text += "\r" + part_name(row.failing) + ": " + row.error;
      }
      EXPECT_EQ(got.out, BANNER + text);
      EXPECT_EQ(got.status, 1);
      std::map<std::string, std::string> files = dir.snapshot();
      files.erase("temp.uue");
      expect_same(files, as_pieces(row.pieces));
    }
  }
}

// Under -NM the same changes fail the decode, and no output is made.
TEST(Yenc, AChangedPostingFailsUnderNM) {
  const std::string payload = random_payload(60000, 5);
  yenc_post_style style;
  style.parts = 3;
  const std::vector<std::string> parts = yenc_articles(payload, "out.bin", style);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> one_byte = parts;
  one_byte[2][plain_data_byte(one_byte[2])] ^= 1;
  const struct {
    const char *name;
    std::string file;
    std::string error;
  } rows[] = {
      {"one byte changed", joined(one_byte), "Checksum error"},
      {"a wrong size=", parts[0] + parts[1] + replaced(parts[2], "size=60000", "size=60001"),
       "Size mismatch"},
      {"a part missing", parts[0] + parts[2], "Part out of order or missing"},
      {"parts out of order", parts[1] + parts[0] + parts[2], "Part out of order or missing"},
      {"the last part missing", parts[0] + parts[1], "Part out of order or missing"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    dir.write("x.eml", row.file);
    const run_result r = run_quilta(dir, {"x.eml", "-NM"});
    EXPECT_EQ(r.out, BANNER + "yEncDecoding x.eml --> out.bin..\n\n\rx.eml: " + row.error + "\n");
    EXPECT_EQ(r.status, 1);
    expect_files(dir, {{"x.eml", row.file}});
  }
}

}  // namespace
