// quilta-split, run as a user runs it: saved articles and mailboxes made
// into PART.001.. in the order of their Subject marks, whatever the files'
// names and the mailbox's order, and then joined by quilta; the refusals,
// each with its exact console text and nothing written; the command line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"

namespace {

using files = std::map<std::string, std::string>;

const std::string SPLIT_BANNER =
    "\rQuilta-split 1.10\nPuts saved articles in part order as PART.001, PART.002, ...\n\n";

const std::string SPLIT_USAGE =
    "usage:\n  quilta-split [--] file...\n\n"
    "  Each file holds one saved article, or is a mailbox: its first line,\n"
    "  and the first line of every message in it, begins with \"From \".\n"
    "  The articles whose Subject: carries a part mark are written to\n"
    "  PART.001, PART.002, ... in part order; the others are left out.\n\n";

// piece with its Subject: line (and any folds of it) replaced by subject,
// which carries its own line ends.
std::string with_subject(const std::string &piece, const std::string &subject) {
  const std::size_t from = piece.find("Subject: ");
  const std::size_t to = piece.find("\r\n", from) + 2;
  return piece.substr(0, from) + subject + piece.substr(to);
}

// piece as a mail program keeps it in a mailbox: its "From " line first,
// lines ended in LF alone.
std::string mbox_message(const std::string &piece, int k) {
  std::string message = "From sender@example.org Tue Dec 22 10:" + std::to_string(10 + k) +
                        ":00 2026\n";
  for (char c : piece)
    if (c != '\r') message += c;
  return message + "\n";
}

const std::string PAYLOAD = random_payload(9000, 21);

TEST(Split, MailboxInAnotherOrderIsWrittenInPartOrderAndJoins) {
  const std::vector<std::string> pieces = make_pieces(PAYLOAD, "DATA.BIN", encoding::uu_grave, 4);
  // The parts as a mailbox may hold them: a description (0/4) first, a
  // reply without a mark among them, and a Subject folded by a mail library.
  const std::string description =
      mbox_message("From: sender@example.org\r\nSubject: DATA.BIN (0/4)\r\n\r\nWhat it is.\r\n", 0);
  const std::string reply =
      mbox_message("From: other@example.org\r\nSubject: Re: DATA.BIN\r\n\r\nThanks!\r\n", 9);
  const std::string part3 =
      mbox_message(with_subject(pieces[2], "Subject: a long subject line for DATA.BIN\r\n (3/4)\r\n"), 3);
  const std::vector<std::string> messages = {description,   mbox_message(pieces[3], 4), part3,
                                             reply,         mbox_message(pieces[0], 1),
                                             mbox_message(pieces[1], 2)};
  std::string mbox;
  for (const std::string &m : messages) mbox += m;
  scratch_dir dir;
  dir.write("saved.mbox", mbox);

  run_result split = run_split(dir, {"saved.mbox"});
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.out, SPLIT_BANNER +
                           "saved.mbox, message 1: no part mark in its Subject, left out\n"
                           "saved.mbox, message 4: no part mark in its Subject, left out\n"
                           "saved.mbox, message 5 --> PART.001\n"
                           "saved.mbox, message 6 --> PART.002\n"
                           "saved.mbox, message 3 --> PART.003\n"
                           "saved.mbox, message 2 --> PART.004\n");
  EXPECT_EQ(dir.snapshot(), (files{{"saved.mbox", mbox},
                                   {"PART.001", messages[4]},
                                   {"PART.002", messages[5]},
                                   {"PART.003", messages[2]},
                                   {"PART.004", messages[1]}}));

  run_result join = run_quilta(dir, {});
  ASSERT_EQ(join.status, 0) << join.out;
  EXPECT_EQ(dir.read("DATA.BIN"), PAYLOAD);
  EXPECT_FALSE(dir.exists("PART.001"));
}

TEST(Split, ArticlesOfEveryKindOfNameAreNumberedByTheirMarks) {
  // Twelve parts, so that part 10 sorts after part 9; names that sort in
  // another order than the parts, of every kind a mail or news program
  // saves; each mark form the main program reads.
  const std::vector<std::string> pieces = make_pieces(PAYLOAD, "DATA.BIN", encoding::xx, 12);
  const std::vector<std::string> names = {"zz.eml", "part 2.txt", "Part10.msg", "0003",
                                          "b.eml",  "a.txt",      "k.msg",      "noext",
                                          "12.eml", "x1.txt",     "m.msg",      "DATA"};
  const std::vector<std::string> subjects = {
      "Subject: DATA.BIN (1/12)\r\n",        "Subject: DATA.BIN [2/12]\r\n",
      "Subject: DATA.BIN part 3/12\r\n",     "Subject: DATA.BIN (4 of 12)\r\n",
      "Subject: DATA.BIN [5 of 12]\r\n",     "Subject: DATA.BIN part 6 of 12\r\n",
      "Subject: DATA.BIN 7 of 12\r\n",       "Subject: DATA.BIN\r\n\t(08/12)\r\n",
      "Subject: Re: DATA.BIN (9/12)\r\n",    "Subject: DATA.BIN (10/12)\r\n",
      "subject: DATA.BIN (11/12)\r\n",       "Subject: DATA.BIN (12/12) yEnc? no\r\n"};
  // Given in the order of the names, not of the parts.
  const std::vector<int> order = {7, 2, 11, 0, 9, 4, 1, 10, 6, 3, 8, 5};
  scratch_dir dir;
  std::vector<std::string> args;
  files expected;
  std::string expected_out = SPLIT_BANNER;
  for (int k = 0; k < 12; ++k) {
    const std::string article = with_subject(pieces[k], subjects[k]);
    expected[names[k]] = article;
    expected[part_name(k + 1)] = article;
    dir.write(names[k], article);
    expected_out += names[k] + " --> " + part_name(k + 1) + "\n";
  }
  for (int k : order) args.push_back(names[k]);

  run_result split = run_split(dir, args);
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.out, expected_out);
  EXPECT_EQ(dir.snapshot(), expected);

  run_result join = run_quilta(dir, {"-NK"});
  ASSERT_EQ(join.status, 0) << join.out;
  EXPECT_EQ(dir.read("DATA.BIN"), PAYLOAD);
}

struct refusal_case {
  const char *what;
  std::vector<std::pair<std::string, std::string>> subjects;  // file name, Subject line
  std::vector<std::pair<std::string, std::string>> other_files;
  std::string out;  // after the banner
};

// Each set is refused with an error line for every fault, and the
// directory stays as it was: no piece, nothing else.
TEST(Split, BrokenSetsAndPiecesInTheWayAreRefusedWithNothingWritten) {
  const std::vector<refusal_case> cases = {
      {"a part missing",
       {{"a.eml", "(1/4)"}, {"b.eml", "(2/4)"}, {"d.eml", "(4/4)"}},
       {},
       "\rQuilta-split: Part 3 of 4 missing\n"},
      {"parts missing at the end, in a run",
       {{"a.eml", "(1/5)"}, {"b.eml", "(2/5)"}},
       {},
       "\rQuilta-split: Parts 3-5 of 5 missing\n"},
      {"a part doubled",
       {{"a.eml", "(1/3)"}, {"b.eml", "(2/3)"}, {"b2.eml", "[2/3]"}, {"c.eml", "(3/3)"}},
       {},
       "\rb2.eml: Part 2 of 3 twice: also b.eml\n"},
      {"marks disagree on n",
       {{"a.eml", "(1/3)"}, {"b.eml", "(2/4)"}, {"c.eml", "(3/3)"}},
       {},
       "\rb.eml: Part 2 of 4, but a.eml is part 1 of 3\n"
       "\rQuilta-split: Part 2 of 3 missing\n"},
      {"no article carries a mark",
       {{"a.eml", "hello"}, {"b.eml", "(0/2)"}},
       {},
       "a.eml: no part mark in its Subject, left out\n"
       "b.eml: no part mark in its Subject, left out\n"
       "\rQuilta-split: No article with a part mark in its Subject\n"},
      {"a PART.001 already there",
       {{"a.eml", "(1/2)"}, {"b.eml", "(2/2)"}},
       {{"PART.001", "the user's own file\n"}},
       "\rPART.001: File exists\n"},
      {"a piece there under another case",
       {{"a.eml", "(1/2)"}, {"b.eml", "(2/2)"}},
       {{"part.002", "another post's piece\n"}},
       "\rPART.002: File exists\n"},
  };
  const std::vector<std::string> pieces = make_pieces(PAYLOAD, "DATA.BIN", encoding::uu_space, 5);
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < c.subjects.size(); ++i) {
      const auto &[name, mark] = c.subjects[i];
      dir.write(name, with_subject(pieces[i], "Subject: DATA.BIN " + mark + "\r\n"));
      args.push_back(name);
    }
    for (const auto &[name, bytes] : c.other_files) dir.write(name, bytes);
    const files before = dir.snapshot();
    run_result split = run_split(dir, args);
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.out, SPLIT_BANNER + c.out);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

TEST(Split, UnreadableInputIsRefusedBeforeAnythingIsWritten) {
  scratch_dir dir;
  dir.write("a.eml", make_pieces(PAYLOAD, "DATA.BIN", encoding::uu_grave, 1)[0]);
  const files before = dir.snapshot();
  run_result split = run_split(dir, {"a.eml", "gone.eml"});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.out, SPLIT_BANNER + "\rgone.eml: File or path not found\n");
  EXPECT_EQ(dir.snapshot(), before);
}

// A piece that cannot be written takes those written before it with it:
// a set cut short would stand in the way of the next try.
TEST(Split, AFailedWriteLeavesNoPiece) {
  SKIP_ON_WINDOWS_TARGET("a file size limit (ulimit -f) is POSIX's");
  const std::vector<std::string> pieces =
      make_pieces(random_payload(60000, 5), "DATA.BIN", encoding::uu_grave, 2);
  scratch_dir dir;
  // Part 1 is small; part 2 passes the limit of 32 KiB.
  dir.write("a.eml", with_subject(pieces[0].substr(0, 2000), "Subject: DATA.BIN (1/2)\r\n"));
  dir.write("b.eml", with_subject(pieces[1] + pieces[1], "Subject: DATA.BIN (2/2)\r\n"));
  const files before = dir.snapshot();
  std::vector<std::string> sh = {"-c", "ulimit -f 64; exec \"$0\" \"$@\""};
  for (const std::string &word : program_words(QUILTA_SPLIT_BIN)) sh.push_back(word);
  sh.insert(sh.end(), {"a.eml", "b.eml"});
  run_result split = run_program("/bin/sh", dir.path(), sh);
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.out, SPLIT_BANNER + "a.eml --> PART.001\n\rPART.002: Unknown error\n");
  EXPECT_EQ(dir.snapshot(), before);
}

// The command line: usage errors do nothing and exit 2; the usage text and
// the version asked for exit 0; "--" lets a name begin with "-".
TEST(Split, CommandLine) {
  const std::string article = make_pieces(PAYLOAD, "DATA.BIN", encoding::uu_grave, 1)[0];
  struct command_case {
    std::vector<std::string> args;
    int status;
    std::string out;  // after the banner
    bool writes;      // PART.001 is made of -a.eml
  };
  const std::vector<command_case> cases = {
      {{}, 2, SPLIT_USAGE, false},
      {{"-x", "-a.eml"}, 2, SPLIT_USAGE, false},
      {{"--", "-a.eml", "-k"}, 1, "\r-k: File or path not found\n", false},
      {{"-a.eml"}, 2, SPLIT_USAGE, false},
      {{"--help"}, 0, SPLIT_USAGE, false},
      {{"-H"}, 0, SPLIT_USAGE, false},
      {{"/?", "--", "-a.eml"}, 0, SPLIT_USAGE, false},
      {{"--help", "-z"}, 2, SPLIT_USAGE, false},
      {{"--VERSION"}, 0, "", false},
      {{"--", "-a.eml"}, 0, "-a.eml --> PART.001\n", true},
  };
  for (const command_case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    SCOPED_TRACE("quilta-split" + line);
    scratch_dir dir;
    dir.write("-a.eml", article);
    run_result split = run_split(dir, c.args);
    EXPECT_EQ(split.status, c.status);
    EXPECT_EQ(split.out, SPLIT_BANNER + c.out);
    files expected = {{"-a.eml", article}};
    if (c.writes) expected["PART.001"] = article;
    EXPECT_EQ(dir.snapshot(), expected);
  }
}

}  // namespace
