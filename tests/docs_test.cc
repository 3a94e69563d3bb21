// The user documents against the program: the README's example session is
// what a run of the sample really prints, every recipe in the README and the
// manual page does what they say when run with sh, and the manual page
// quotes every message of the error table as the program prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "io/errors.h"
#include "support/encode.h"
#include "support/run.h"

namespace {

// The fenced block between "<!-- name -->" and "<!-- /name -->", without its
// fence lines; empty when the markers or the fences are missing.
std::string marked_block(const std::string &text, const std::string &name) {
  const std::string open = "<!-- " + name + " -->\n", close = "<!-- /" + name + " -->\n";
  std::size_t from = text.find(open);
  if (from == std::string::npos) return "";
  from += open.size();
  std::size_t to = text.find(close, from);
  if (to == std::string::npos) return "";
  std::string block = text.substr(from, to - from);
  if (block.rfind("```", 0) != 0 || block.size() < 8 || block.substr(block.size() - 4) != "```\n")
    return "";
  std::size_t body = block.find('\n') + 1;
  return block.substr(body, block.size() - 4 - body);
}

// Runs of blanks and line ends as one space, so that line filling cannot
// hide a text or make one up.
std::string squeeze(const std::string &text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Where a tool the documents' tests need is missing: CI installs them all,
// so there it is a failure; elsewhere the test is skipped.
#define REQUIRE_TOOL(path)                                                  \
  do {                                                                      \
    if (std::string(path).empty()) {                                        \
      if (std::getenv("CI") != nullptr) FAIL() << "tool not found: " #path; \
      GTEST_SKIP() << "tool not found: " #path;                             \
    }                                                                       \
  } while (0)

// Every "<!-- recipe NAME -->" block of the README, or every text between
// ".\\" recipe NAME" and ".\\" /recipe" of a manual page, as sh reads it.
std::map<std::string, std::string> readme_recipes() {
  const std::string text = read_file(QUILTA_SOURCE_DIR "/README.md");
  std::map<std::string, std::string> recipes;
  const std::string open = "<!-- recipe ";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    std::size_t end = text.find(" -->", at);
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + open.size(), end - at - open.size());
    recipes[name] = marked_block(text, "recipe " + name);
  }
  return recipes;
}

std::map<std::string, std::string> man_recipes(const std::string &page = "quilta.1") {
  const std::string text = read_file(QUILTA_SOURCE_DIR "/" + page);
  std::map<std::string, std::string> recipes;
  const std::string open = "\n.\\\" recipe ", close = "\n.\\\" /recipe\n";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    std::size_t name_end = text.find('\n', at + 1);
    std::size_t end = text.find(close, name_end);
    if (name_end == std::string::npos || end == std::string::npos) break;
    const std::string name = text.substr(at + open.size(), name_end - at - open.size());
    std::string script;
    // The no-fill lines, less the requests, with the escapes a shell sees.
    std::size_t line = name_end + 1;
    while (line <= end) {
      std::size_t next = text.find('\n', line);
      std::string row = text.substr(line, next - line);
      line = next + 1;
      if (row.empty() || row[0] == '.') continue;
      for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
               {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(ga", "`"}, {"\\&", ""},
               {"\\e", "\\"}}) {
        for (std::size_t k = row.find(from); k != std::string::npos; k = row.find(from, k + to.size()))
          row.replace(k, from.size(), to);
      }
      script += row + "\n";
    }
    recipes[name] = script;
  }
  return recipes;
}

// Puts the program built at binary under name, as a user's shell would find
// it: the binary itself, or where it was built for another machine, a
// script that starts it through the emulator.
void place_program(const std::string &binary, const std::string &name) {
  if (std::string(QUILTA_EMULATOR).empty()) {
    std::filesystem::create_symlink(binary, name);
    return;
  }
  {
    std::ofstream script(name);
    script << "#!/bin/sh\nexec " << QUILTA_EMULATOR << " '" << binary << "' \"$@\"\n";
  }
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
}

void place_quilta(const std::string &name) { place_program(QUILTA_BIN, name); }

// The directory a recipe runs in, with quilta and quilta-split on the PATH
// as the installed programs would be.
class recipe_dir : public scratch_dir {
 public:
  recipe_dir() {
    std::filesystem::create_directory(tools_.file("bin"));
    place_quilta(tools_.file("bin/quilta"));
    place_program(QUILTA_SPLIT_BIN, tools_.file("bin/quilta-split"));
  }

  // Runs the recipes named, one after the other, with sh -e.
  run_result run(const std::map<std::string, std::string> &recipes,
                 const std::vector<std::string> &names) const {
    std::string script;
    for (const std::string &name : names) {
      auto found = recipes.find(name);
      if (found == recipes.end() || found->second.empty()) {
        ADD_FAILURE() << "no recipe " << name;
        return {"", -1};
      }
      script += found->second;
    }
    const char *path = std::getenv("PATH");
    return run_program("/bin/sh", this->path(), {"-e", "-c", script},
                       {"PATH=" + tools_.file("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  }

  void write_sample_pieces() const {
    for (int k = 1; k <= 3; ++k) write(part_name(k), sample_piece(k));
  }

  static std::string sample_piece(int k) {
    return read_file(QUILTA_SAMPLE_DIR "/pieces/" + part_name(k));
  }

 private:
  scratch_dir tools_;
};

std::string without_cr(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

const std::string SAMPLE_FILE = read_file(QUILTA_SAMPLE_DIR "/QUILT.TXT");

TEST(Readme, SessionIsARealRunOfTheSample) {
  const std::string block = marked_block(read_file(QUILTA_SOURCE_DIR "/README.md"), "session");
  ASSERT_FALSE(block.empty()) << "no fenced block between <!-- session --> markers";
  ASSERT_EQ(block.rfind("$ ", 0), 0u) << block;
  const std::string command = block.substr(2, block.find('\n') - 2);

  // The session runs in build/quilt, next to the program just built.
  scratch_dir dir;
  place_quilta(dir.file("quilta"));
  std::filesystem::create_directory(dir.file("quilt"));
  for (int k = 1; k <= 3; ++k) dir.write("quilt/" + part_name(k), recipe_dir::sample_piece(k));
  run_result shown = run_program("/bin/sh", dir.file("quilt"), {"-c", command});
  ASSERT_EQ(shown.status, 0);

  // The console of a Windows build is in text mode: cat -v shows the CR of
  // each line end as ^M.
  std::string expected_out = block.substr(block.find('\n') + 1);
  if (QUILTA_TARGET_WINDOWS) {
    std::string with_cr;
    for (char c : expected_out) with_cr += c == '\n' ? std::string("^M\n") : std::string(1, c);
    expected_out = with_cr;
  }
  EXPECT_EQ("$ " + command + "\n" + expected_out, "$ " + command + "\n" + shown.out);
  EXPECT_EQ(read_file(dir.file("quilt/QUILT.TXT")), SAMPLE_FILE);
}

// The recipes the tests below run; a recipe without a test fails here.
const std::set<std::string> TESTED_RECIPES = {"split-files", "mbox-split", "one-message",
                                              "check",  "plain",      "keep",        "again",
                                              "script"};

TEST(Recipes, EveryRecipeIsTestedAndBothDocumentsAgree) {
  const auto readme = readme_recipes(), man = man_recipes();
  EXPECT_FALSE(readme.empty());
  for (const auto &[name, script] : readme) {
    SCOPED_TRACE("README recipe " + name);
    EXPECT_FALSE(script.empty()) << "not a fenced block";
    EXPECT_TRUE(TESTED_RECIPES.count(name)) << "no test runs it";
    // The manual page shows the same commands, so one run checks both.
    ASSERT_TRUE(man.count(name)) << "missing from quilta.1";
    EXPECT_EQ(man.at(name), script);
  }
  for (const auto &[name, script] : man) {
    SCOPED_TRACE("quilta.1 recipe " + name);
    EXPECT_TRUE(TESTED_RECIPES.count(name)) << "no test runs it";
  }
  // The split tool's page shows some of the same recipes, word for word.
  const auto split = man_recipes("quilta-split.1");
  EXPECT_FALSE(split.empty());
  for (const auto &[name, script] : split) {
    SCOPED_TRACE("quilta-split.1 recipe " + name);
    ASSERT_TRUE(readme.count(name)) << "missing from README.md";
    EXPECT_EQ(readme.at(name), script);
  }
}

// pieces[k - 1] with the Subject: line that carries its mark replaced.
std::string with_subject(const std::string &piece, const std::string &subject) {
  const std::size_t from = piece.find("Subject: ");
  const std::size_t to = piece.find("\r\n", from) + 2;
  return piece.substr(0, from) + subject + "\r\n" + piece.substr(to);
}

TEST(Recipes, SavedArticlesOfAnyNamesAreJoinedInPartOrder) {
  // Twelve parts, so that part 10 must come after part 9; names of every
  // kind, in no order; a (0/12) description that a name sort would put
  // first; the LF line ends of a mail program.
  const std::vector<std::string> pieces =
      make_pieces(random_payload(20000, 11), "DATA.BIN", encoding::uu_grave, 12);
  const std::vector<std::string> names = {"DATA.BIN (1 of 12).eml", "b.txt", "a.msg", "part4",
                                          "x.eml", "DATA.BIN (10 of 12).txt", "7.msg", "z",
                                          "02.eml", "c.txt", "y.msg", "last"};
  recipe_dir dir;
  for (int k = 1; k <= 12; ++k)
    dir.write(names[k - 1], without_cr(with_subject(pieces[k - 1], "Subject: DATA.BIN (" +
                                                                       std::to_string(k) + "/12)")));
  const std::string description =
      "From: sender@example.org\nSubject: DATA.BIN (0/12)\n\nTwelve parts of DATA.BIN.\n";
  dir.write("DATA.BIN (0 of 12).eml", description);
  const auto before = dir.snapshot();

  run_result split = dir.run(readme_recipes(), {"split-files"});
  ASSERT_EQ(split.status, 0) << split.out;
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(dir.read(part_name(k)), dir.read(names[k - 1]));
  run_result run = dir.run({{"join", "quilta\n"}}, {"join"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("DATA.BIN"), random_payload(20000, 11)) << run.out;
  auto expected = before;
  expected["DATA.BIN"] = random_payload(20000, 11);
  expected["temp.uue"] = dir.read("temp.uue");
  EXPECT_EQ(dir.snapshot(), expected);
}

TEST(Recipes, MailboxInAnotherOrderIsSplitAndJoined) {
  recipe_dir dir;
  std::string mbox;
  for (int k : {3, 1, 2})
    mbox += "From sender@example.org Tue Dec 22 10:0" + std::to_string(k) + ":00 2026\n" +
            without_cr(recipe_dir::sample_piece(k)) + "\n";
  dir.write("saved.mbox", mbox);
  const auto recipes = readme_recipes();
  run_result split = dir.run(recipes, {"mbox-split"});
  ASSERT_EQ(split.status, 0) << split.out;
  for (int k = 1; k <= 3; ++k)
    EXPECT_NE(dir.read(part_name(k)).find(without_cr(recipe_dir::sample_piece(k))),
              std::string::npos)
        << part_name(k) << " is not part " << k;
  run_result run = dir.run({{"join", "quilta\n"}}, {"join"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("QUILT.TXT"), SAMPLE_FILE) << run.out;
  EXPECT_FALSE(dir.exists(part_name(1)));
  EXPECT_EQ(dir.read("saved.mbox"), mbox);
}

TEST(Recipes, OneMessageIsDecodedWithoutPieces) {
  recipe_dir dir;
  const std::string message = "From: sender@example.org\r\nSubject: QUILT.TXT\r\n\r\n" +
                              encode_file(SAMPLE_FILE, "QUILT.TXT", encoding::uu_grave) +
                              "-- \r\nA Sender\r\n";
  dir.write("saved.eml", message);
  run_result run = dir.run(readme_recipes(), {"one-message"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("QUILT.TXT"), SAMPLE_FILE) << run.out;
  EXPECT_EQ(dir.read("saved.eml"), message);
}

TEST(Recipes, CheckAcceptsTheSendersChecksumAndCatchesADamagedByte) {
  // The sender's line, made from the original.
  scratch_dir sender;
  sender.write("QUILT.TXT", SAMPLE_FILE);
  run_result posted = run_program("/usr/bin/env", sender.path(), {"sha256sum", "QUILT.TXT"});
  ASSERT_EQ(posted.status, 0);

  recipe_dir dir;
  dir.write_sample_pieces();
  const auto recipes = man_recipes();
  ASSERT_EQ(dir.run(recipes, {"plain"}).status, 0);
  dir.write("QUILT.TXT.sha256", posted.out);
  run_result good = dir.run(recipes, {"check"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "QUILT.TXT: OK\n");

  std::string damaged = dir.read("QUILT.TXT");
  damaged[damaged.size() / 2] ^= 1;
  dir.write("QUILT.TXT", damaged);
  run_result bad = dir.run(recipes, {"check"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find("QUILT.TXT: FAILED"), std::string::npos) << bad.out;
}

TEST(Recipes, ManPageExamplesJoinKeepAndDecodeAgain) {
  const auto recipes = man_recipes();
  {
    SCOPED_TRACE("quilta");
    recipe_dir dir;
    dir.write_sample_pieces();
    ASSERT_EQ(dir.run(recipes, {"plain"}).status, 0);
    EXPECT_EQ(dir.read("QUILT.TXT"), SAMPLE_FILE);
    EXPECT_FALSE(dir.exists(part_name(1)));
    EXPECT_TRUE(dir.exists("temp.uue"));
  }
  {
    SCOPED_TRACE("quilta -NK");
    recipe_dir dir;
    dir.write_sample_pieces();
    ASSERT_EQ(dir.run(recipes, {"keep"}).status, 0);
    EXPECT_EQ(dir.read("QUILT.TXT"), SAMPLE_FILE);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(dir.read(part_name(k)), recipe_dir::sample_piece(k));
  }
  {
    SCOPED_TRACE("quilta temp.uue -NM");
    recipe_dir dir;
    dir.write("temp.uue", encode_file(SAMPLE_FILE, "QUILT.TXT", encoding::uu_grave));
    ASSERT_EQ(dir.run(recipes, {"again"}).status, 0);
    EXPECT_EQ(dir.read("QUILT.TXT"), SAMPLE_FILE);
  }
}

TEST(Recipes, ScriptExampleTellsSuccessFromFailure) {
  const auto recipes = man_recipes();
  recipe_dir good;
  good.write_sample_pieces();
  EXPECT_EQ(good.run(recipes, {"script"}).status, 0);
  EXPECT_EQ(good.read("QUILT.TXT"), SAMPLE_FILE);

  // No pieces: the run fails, and the script says so.
  recipe_dir bad;
  EXPECT_EQ(bad.run(recipes, {"script"}).status, 1);
  EXPECT_NE(bad.read("quilta.log").find("\rPART.001: File or path not found"), std::string::npos);
}

TEST(ManPage, QuotesEveryErrorMessageAsPrinted) {
  REQUIRE_TOOL(QUILTA_GROFF);
  // Debian's man macros print a bare -, ' and ` as ASCII; other formatters
  // typeset them as a hyphen and curly quotes, which a reader could not paste
  // into a grep. Render that way, so that only \-, \(aq and \(ga pass.
  std::string source = read_file(QUILTA_SOURCE_DIR "/quilta.1");
  std::size_t title = source.find("\n.TH ");
  ASSERT_NE(title, std::string::npos);
  std::size_t title_end = source.find('\n', title + 1);
  ASSERT_NE(title_end, std::string::npos);
  source.insert(title_end + 1, ".char - \\[u2010]\n.char ' \\[u2019]\n.char ` \\[u2018]\n");
  scratch_dir dir;
  dir.write("quilta.1", source);
  run_result page =
      run_program(QUILTA_GROFF, dir.path(), {"-man", "-Tutf8", "-P-cbou", "-rLL=120n", "quilta.1"});
  ASSERT_EQ(page.status, 0);
  const std::string text = squeeze(page.out);
  ASSERT_NE(text.find("QUILTA(1)"), std::string::npos) << page.out;

  std::set<std::string> messages;
  for (int number = -300; number <= 300; ++number)
    messages.insert(error_message(static_cast<std::int16_t>(number)));
  for (const std::string &message : messages) {
    SCOPED_TRACE(message);
    EXPECT_NE(text.find(squeeze(message)), std::string::npos) << "not quoted in quilta.1";
  }
}

}  // namespace
