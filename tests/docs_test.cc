// The user documents against the program: the README's example session is
// what a run of the sample really prints, and the manual page quotes every
// message of the error table as the program prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "shell/errors.h"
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

TEST(Readme, SessionIsARealRunOfTheSample) {
  const std::string block = marked_block(read_file(QUILTA_SOURCE_DIR "/README.md"), "session");
  ASSERT_FALSE(block.empty()) << "no fenced block between <!-- session --> markers";

  scratch_dir dir;
  for (int k = 1; k <= 3; ++k)
    dir.write(part_name(k), read_file(QUILTA_SAMPLE_DIR "/pieces/" + part_name(k)));
  run_result run = run_quilta(dir, {});
  ASSERT_EQ(run.status, 0);
  // The block shows the output through cat -v; let the real one make it.
  dir.write("console", run.out);
  run_result shown = run_program("/bin/cat", dir.path(), {"-v", "console"});
  ASSERT_EQ(shown.status, 0);

  EXPECT_EQ(block, "$ quilta | cat -v\n" + shown.out);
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
