// The decode stage seen from outside: what it prints and what it leaves in
// the directory when the encoded file, its begin line or the output goes
// wrong, after a merge and under -NM, and which lines of a posting it takes
// for data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/encode.h"
#include "support/run.h"

namespace {

const std::string PAYLOAD = random_payload(100, 5);
const std::string MERGED_ONE = "PART.001..  done\n\n";

std::string progress(const std::string &input, const std::string &output) {
  return "uuDecoding " + input + " --> " + output + "..\n\n";
}

// PAYLOAD encoded under this begin-line name.
std::string encoded_as(const std::string &name) {
  return encode_file(PAYLOAD, name, encoding::uu_grave);
}

TEST(DecodeDriver, FileWithoutBeginLineGivesTheLocatorsLineAlone) {
  scratch_dir dir;
  dir.write("NOTES.TXT", "Subject: notes\r\n\r\nNothing encoded here.\r\n");
  auto before = dir.snapshot();
  run_result r = run_quilta(dir, {"NOTES.TXT", "-NM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "\rNOTES.TXT: No 'begin' found\n");
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(DecodeDriver, MissingFileUnderNoMerge) {
  scratch_dir dir;
  dir.write_pieces(make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1));
  auto before = dir.snapshot();
  run_result r = run_quilta(dir, {"NOSUCH.UUE", "-NM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "\rNOSUCH.UUE: File or path not found\n");
  EXPECT_EQ(dir.snapshot(), before);
}

// After a merge every error line of the decode stage names "temp.uue", even
// with another file named on the command line, and the pieces stay.
TEST(DecodeDriver, FailuresAfterAMergeNameTheMergedFile) {
  const std::string good_piece = make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1)[0];
  std::vector<std::string> lines = encode_data_lines(PAYLOAD, encoding::uu_grave);
  // The merger copies the zero line and the data line behind it; the decoder
  // wants the end line right after the zero line.
  const std::string no_end_piece =
      "begin 644 OUT.BIN\r\n" + lines[0] + lines.back() + lines[0] + "end\r\n";
  const std::string decoding = progress("temp.uue", "OUT.BIN");
  // With one piece the merge makes three reads (the last finds the piece's
  // end behind its end line) and two closes; the decode stage's locator
  // makes read 4 and its first fill read 5, and it closes the output
  // (close 3) before the input (close 4).
  struct {
    const char *name;
    std::string piece;
    const char *plan;
    std::string console;
    bool output_made;
  } rows[] = {
      {"open fails", good_piece, "open:2:4", "\rtemp.uue: Too many open files\n", false},
      {"the locator's read fails", good_piece, "read:4:30",
       "\rtemp.uue: Unknown error\n\rtemp.uue: No 'begin' found\n", false},
      // A failed decode takes its output with it.
      {"the decoder's read fails", good_piece, "read:5:30",
       decoding + "\rtemp.uue: Input file error\n", false},
      {"no end line", no_end_piece, "", decoding + "\rtemp.uue: No 'end' found\n", false},
      {"the output cannot be written", good_piece, "write:2:29",
       decoding + "\rtemp.uue: Output file error\n", false},
      {"the output cannot be closed", good_piece, "close:3:5",
       decoding + "\rtemp.uue: Output file error\n", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    dir.write(part_name(1), row.piece);
    dir.write("OTHER.UUE", encode_file("other", "OTHER.BIN", encoding::uu_grave));
    auto before = dir.snapshot();
    run_result r = run_quilta_faulty(dir, {"OTHER.UUE"}, row.plan);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + MERGED_ONE + row.console);
    auto after = dir.snapshot();
    EXPECT_TRUE(after.count("temp.uue"));
    EXPECT_EQ(after.count("OUT.BIN"), row.output_made ? 1u : 0u);
    after.erase("temp.uue");
    after.erase("OUT.BIN");
    EXPECT_EQ(after, before);
  }
}

// Only the output's close can spoil a decode: a failed close of the input
// changes nothing, and the pieces are removed as usual.
TEST(DecodeDriver, FailedCloseOfTheInputIsNoFailure) {
  scratch_dir dir;
  dir.write_pieces(make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1));
  run_result r = run_quilta_faulty(dir, {}, "close:4:5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + MERGED_ONE + progress("temp.uue", "OUT.BIN") +
                       "Removing segments 1-1.. done\n");
  EXPECT_FALSE(dir.exists(part_name(1)));
  EXPECT_TRUE(dir.read("OUT.BIN") == PAYLOAD);
}

// Under -NM the output is the first file closed, the input the second:
// the input stays open through the output's commit.
TEST(DecodeDriver, OutputFailuresUnderNoMergeNameTheEncodedFile) {
  const std::string big = random_payload(100000, 6);
  struct {
    const char *name;
    const std::string &payload;
    const char *plan;
    std::string console_end;
    bool made;  // the output is there, whole
  } rows[] = {
      {"the write fails", PAYLOAD, "write:1:29", "\rDATA.UUE: Output file error\n", false},
      {"the disk is full", PAYLOAD, "write:1:short=40", "\rDATA.UUE: Output file error\n", false},
      {"the first of several writes fails", big, "write:1:29,batch=24576",
       "\rDATA.UUE: Output file error\n", false},
      {"a later one of several writes fails", big, "write:2:29,batch=24576",
       "\rDATA.UUE: Output file error\n", false},
      {"the output cannot be closed", PAYLOAD, "close:1:5", "\rDATA.UUE: Output file error\n",
       false},
      {"the input cannot be closed", PAYLOAD, "close:2:5", "", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    const std::string encoded = encode_file(row.payload, "OUT.BIN", encoding::uu_grave);
    dir.write("DATA.UUE", encoded);
    run_result r = run_quilta_faulty(dir, {"DATA.UUE", "-NM"}, row.plan);
    EXPECT_EQ(r.out, BANNER + progress("DATA.UUE", "OUT.BIN") + row.console_end);
    EXPECT_EQ(r.status, row.made ? 0 : 1);
    EXPECT_TRUE(dir.read("DATA.UUE") == encoded);
    EXPECT_EQ(dir.snapshot().size(), row.made ? 2u : 1u);
    if (row.made) {
      EXPECT_TRUE(dir.read("OUT.BIN") == row.payload) << "output holds other bytes";
    }
  }
}

TEST(DecodeDriver, ExistingOutputIsEmptiedAndRewritten) {
  scratch_dir dir;
  dir.write_pieces(make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1));
  dir.write("OUT.BIN", std::string(5000, 'x'));
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + MERGED_ONE + progress("temp.uue", "OUT.BIN") +
                       "Removing segments 1-1.. done\n");
  EXPECT_TRUE(dir.read("OUT.BIN") == PAYLOAD);
}

// A decode that fails, at its data or at any step of putting the output in
// place, leaves the file that had the output's name as it was, and the
// pieces with it.
TEST(DecodeDriver, FailedDecodeLeavesAnExistingOutputUntouched) {
  const std::string old(5000, 'x');
  const std::string piece = make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1)[0];
  const std::string decoding = MERGED_ONE + progress("temp.uue", "OUT.BIN");
  struct {
    const char *name;
    std::string input;  // the -NM input, or empty for a merge of piece
    const char *plan;
    std::string console;
  } rows[] = {
      {"no end line", "begin 644 OUT.BIN\r\n`\r\n#86\r\nend\r\n", "",
       progress("DATA.UUE", "OUT.BIN") + "\rDATA.UUE: No 'end' found\n"},
      {"the write fails", "", "write:2:29", decoding + "\rtemp.uue: Output file error\n"},
      {"the output's flush fails", "", "sync:1:29", decoding + "\rtemp.uue: Output file error\n"},
      {"the rename fails", "", "rename:2:5", decoding + "\rtemp.uue: Output file error\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    if (row.input.empty()) dir.write(part_name(1), piece);
    else dir.write("DATA.UUE", row.input);
    dir.write("OUT.BIN", old);
    auto before = dir.snapshot();
    std::vector<std::string> args;
    if (!row.input.empty()) args = {"DATA.UUE", "-NM"};
    run_result r = run_quilta_faulty(dir, args, row.plan);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + row.console);
    auto after = dir.snapshot();
    after.erase("temp.uue");
    EXPECT_EQ(after, before);
  }
}

TEST(DecodeDriver, OutputNameThatIsADirectoryIsAccessDenied) {
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "after a merge" : "under -NM");
    scratch_dir dir;
    if (merge) dir.write_pieces(make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1));
    else dir.write("DATA.UUE", encode_file(PAYLOAD, "OUT.BIN", encoding::uu_grave));
    std::filesystem::create_directory(dir.file("OUT.BIN"));
    auto before = dir.snapshot();
    run_result r = merge ? run_quilta(dir, {}) : run_quilta(dir, {"DATA.UUE", "-NM"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + (merge ? MERGED_ONE : "") + "\rOUT.BIN: Access denied\n");
    auto after = dir.snapshot();
    after.erase("temp.uue");
    EXPECT_EQ(after, before);
  }
}

// A begin line naming the file being decoded, or a name planted as a link
// to another file, must not cost the user that file.
struct refused_output_row {
  const char *name;
  bool merge;
  std::string begin_name;
  std::string console;
};

void expect_output_refused(const std::vector<refused_output_row> &rows) {
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    scratch_dir dir;
    if (row.merge) dir.write(part_name(1), encoded_as(row.begin_name));
    else dir.write("DATA.UUE", encoded_as(row.begin_name));
    dir.write("KEEP.TXT", "the user's own file");
    std::filesystem::create_symlink("KEEP.TXT", dir.file("LINK.BIN"));
    auto before = dir.snapshot();
    run_result r = row.merge ? run_quilta(dir, {}) : run_quilta(dir, {"DATA.UUE", "-NM"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + row.console);
    auto after = dir.snapshot();
    if (row.merge) {
      // The piece has no headers, so the merged file is the piece itself.
      EXPECT_EQ(after["temp.uue"], encoded_as(row.begin_name));
      after.erase("temp.uue");
    }
    EXPECT_EQ(after, before);
  }
}

TEST(DecodeDriver, OutputOverTheInputIsRefused) {
  expect_output_refused({
      {"the encoded file itself", false, "DATA.UUE", "\rDATA.UUE: Access denied\n"},
      {"the merged file itself", true, "temp.uue", MERGED_ONE + "\rtemp.uue: Access denied\n"},
  });
}

TEST(DecodeDriver, OutputThroughALinkIsRefused) {
  SKIP_ON_WINDOWS_TARGET("wine shows a POSIX symbolic link as the file it points at");
  expect_output_refused({
      {"a link to another file", false, "LINK.BIN", "\rLINK.BIN: Access denied\n"},
  });
}

// Hard links planted under temp.uue and the output name share the user's
// file's contents: both names are replaced by new files, and the user's
// file is never written through.
TEST(DecodeDriver, HardLinksUnderTheNamesAreReplacedNotWrittenThrough) {
  scratch_dir dir;
  dir.write_pieces(make_pieces(PAYLOAD, "OUT.BIN", encoding::uu_grave, 1));
  dir.write("KEEP1.TXT", "the user's own file");
  dir.write("KEEP2.TXT", "another file of the user's");
  ASSERT_EQ(link(dir.file("KEEP1.TXT").c_str(), dir.file("temp.uue").c_str()), 0);
  ASSERT_EQ(link(dir.file("KEEP2.TXT").c_str(), dir.file("OUT.BIN").c_str()), 0);
  run_result r = run_quilta(dir, {"-NK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + MERGED_ONE + progress("temp.uue", "OUT.BIN"));
  EXPECT_EQ(dir.read("KEEP1.TXT"), "the user's own file");
  EXPECT_EQ(dir.read("KEEP2.TXT"), "another file of the user's");
  EXPECT_TRUE(dir.read("OUT.BIN") == PAYLOAD);
  EXPECT_EQ(dir.read("temp.uue"), encode_file(PAYLOAD, "OUT.BIN", encoding::uu_grave));
}

// The output is made in the current directory under the last component of
// the begin line's name, which runs whole to the line end, trailing spaces
// left out, whatever digits the mode has.
TEST(DecodeDriver, OutputTakesTheLastComponentOfTheName) {
  const std::string forty(40, 'f');
  const std::string longest = std::string(251, 'L') + ".BIN";
  struct name_row {
    std::string begin_line;
    std::string output;
  };
  const name_row rows[] = {
      {"begin 644 A:\\DIR\\X.ZIP", "X.ZIP"},
      {"begin 644 C:\\DIR\\LONGNAME.ZIP", "LONGNAME.ZIP"},
      {"begin 644 /home/joe/x.gif", "x.gif"},
      {"begin 644 ../up/X.ZIP", "X.ZIP"},
      {"begin 644 C:X.ZIP", "X.ZIP"},
      {"begin 644 THIRTEEN1.TXT", "THIRTEEN1.TXT"},
      {"begin 644 LONGFILENAME.TXT", "LONGFILENAME.TXT"},
      {"begin 644 " + forty, forty},
      {"begin 644 my file.txt   ", "my file.txt"},
      {"begin 644 gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt", "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt"},
      {"begin 644 /a/long/path/" + longest, longest},
      {"begin 0 x", "x"},
      {"begin 0 locked.bin", "locked.bin"},
      {"begin 44 ab", "ab"},
      {"begin 0644 four.bin", "four.bin"},
  };
  for (const name_row &row : rows) {
    SCOPED_TRACE(row.begin_line);
    scratch_dir dir;
    std::string encoded = encoded_as("N");
    encoded.replace(0, encoded.find("\r\n"), row.begin_line);
    dir.write("DATA.UUE", encoded);
    run_result r = run_quilta(dir, {"DATA.UUE", "-NM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + progress("DATA.UUE", row.output));
    auto files = dir.snapshot();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[row.output] == PAYLOAD);
  }
}

// A name that is all drive and directory names no file, and one over 255
// bytes no host file: nothing is made, and the one error line names the file
// being decoded.
TEST(DecodeDriver, NameTheHostCannotHoldCreatesNothing) {
  const std::string too_long = std::string(252, 'L') + ".BIN", far_too_long(300, 'n');
  for (const std::string &begin_name :
       {std::string("DIR/"), std::string("A:\\DIR\\"), std::string("A:"), too_long,
        "DIR/" + far_too_long}) {
    for (bool merge : {true, false}) {
      SCOPED_TRACE(testing::Message() << begin_name << (merge ? " after a merge" : " under -NM"));
      scratch_dir dir;
      if (merge) dir.write(part_name(1), "Subject: x\r\n\r\n" + encoded_as(begin_name));
      else dir.write("DATA.UUE", encoded_as(begin_name));
      auto before = dir.snapshot();
      run_result r = merge ? run_quilta(dir, {}) : run_quilta(dir, {"DATA.UUE", "-NM"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, BANNER + (merge ? MERGED_ONE + "\rtemp.uue" : std::string("\rDATA.UUE")) +
                           ": Output file error\n");
      auto after = dir.snapshot();
      after.erase("temp.uue");
      EXPECT_EQ(after, before);
    }
  }
}

// ---- Which lines are decoded ----------------------------------------------

constexpr encoding ALL_ENCODINGS[] = {encoding::uu_grave, encoding::uu_space, encoding::xx};

const char *encoding_name(encoding enc) {
  return enc == encoding::xx ? "xx" : enc == encoding::uu_space ? "uu, spaces" : "uu, grave accents";
}

// DATA.UUE holding text decoded under -NM: the run must report success and
// give exactly the payload.
void expect_decodes(const std::string &text, encoding enc, const std::string &payload) {
  scratch_dir dir;
  dir.write("DATA.UUE", text);
  run_result r = run_quilta(dir, {"DATA.UUE", "-NM"});
  EXPECT_EQ(r.out, BANNER + (enc == encoding::xx ? "xx" : "uu") + "Decoding DATA.UUE --> OUT.BIN..\n\n");
  EXPECT_TRUE(dir.read("OUT.BIN") == payload) << "output holds other bytes";
}

// Text that mailers, lists and people put around the data, standing where
// one piece ends and the next begins: none of it reaches the output.
TEST(DecodedLines, TextAroundTheDataGivesNoBytes) {
  const std::pair<const char *, std::string> texts[] = {
      {"signature", "-- \r\nJoe Bloggs\r\njoe@example.org\r\n"},
      {"list footer", "_______________________________________________\r\n"
                      "Binaries mailing list\r\nBINARIES@LISTS.EXAMPLE.ORG\r\n"},
      {"cut lines", "END -- CUT HERE -- cut here\r\n--- cut here ---\r\n"
                    "BEGIN -- CUT HERE -- CUT HERE\r\n"},
      {"a line of underscores", std::string(72, '_') + "\r\n"},
      {"separators that fit their counts", std::string(40, '=') + "\r\n" + std::string(22, '-') +
                                               "\r\n"},
      {"blank lines", "\r\n\r\n\t\r\n"},
      {"the headers of the next article",
       "Path: news.example!not-for-mail\r\nFrom: A Sender <sender@example.org>\r\n"
       "Subject: OUT.BIN (2/2)\r\nLines: 120\r\nX-NO-ARCHIVE: YES\r\n\r\nPART 2 OF 2\r\n"},
  };
  const std::string payload = random_payload(500, 9);
  for (encoding enc : ALL_ENCODINGS) {
    const std::vector<std::string> lines = encode_data_lines(payload, enc);
    for (const auto &[what, text] : texts) {
      SCOPED_TRACE(std::string(encoding_name(enc)) + ": " + what);
      // The next article's mark follows the first one's.
      const bool next_article = text.find("Subject:") != std::string::npos;
      std::string file = next_article ? "Subject: OUT.BIN (1/2)\r\n\r\n" : "";
      file += "begin 644 OUT.BIN\r\n";
      for (std::size_t k = 0; k < lines.size(); ++k) file += (k == 5 ? text : "") + lines[k];
      expect_decodes(file + "end\r\n" + text, enc, payload);
    }
  }
}

// A mailer may strip the spaces at the end of every line of uu written with
// spaces for 0; the places they held read as 0 again. Every fourth
// character of the payload's lines is a space here.
TEST(DecodedLines, SpaceStyleUuWithTrailingBlanksStrippedDecodesExactly) {
  std::string payload = random_payload(2000, 12);
  for (std::size_t k = 0; k < payload.size(); ++k)
    if (k % 45 >= 42 || k + 2 >= payload.size()) payload[k] = 0;
  std::string file = "begin 644 OUT.BIN\r\n";
  for (std::string line : encode_data_lines(payload, encoding::uu_space)) {
    line.resize(line.size() - 2);
    ASSERT_EQ(line.back(), ' ');
    while (line.size() > 1 && line.back() == ' ') line.pop_back();
    file += line + "\r\n";
  }
  expect_decodes(file + "end\r\n", encoding::uu_space, payload);
}

// A file shorter than a full line is one short line, the zero-length line
// and the end line. xx is left out: a file that short is taken for uu.
TEST(DecodedLines, FilesShorterThanAFullLineDecode) {
  for (encoding enc : {encoding::uu_grave, encoding::uu_space}) {
    for (std::size_t len : {1u, 2u, 44u}) {
      SCOPED_TRACE(testing::Message() << encoding_name(enc) << ", " << len << " bytes");
      const std::string payload = random_payload(len, static_cast<unsigned>(len));
      expect_decodes(encode_file(payload, "OUT.BIN", enc), enc, payload);
    }
  }
}

// Three mail articles, each carrying one piece of the encoded file, saved
// one after the other in one file: headers, leading text, data, end-of-part
// line and signature, three times.
TEST(DecodedLines, ThreeArticlesInOneFileDecodeUnderNoMerge) {
  for (encoding enc : ALL_ENCODINGS) {
    for (std::size_t len : {4500u, 4545u}) {
      SCOPED_TRACE(testing::Message() << encoding_name(enc) << ", " << len << " bytes");
      const std::string payload = random_payload(len, 31);
      std::string file;
      for (const std::string &piece : make_pieces(payload, "OUT.BIN", enc, 3)) file += piece;
      expect_decodes(file, enc, payload);
    }
  }
}

// A mailbox of the articles of one posting, in the order given (part
// numbers from 1), each behind an mbox From line and the headers that
// headers(k) gives article k.
std::string mailbox(const std::vector<std::string> &articles, const std::vector<int> &order,
                    const std::function<std::string(int)> &headers) {
  std::string box;
  for (int k : order) {
    box += "From sender@example.org Sat Dec 26 04:00:00 2026\r\n"
           "From: sender@example.org\r\n" +
           headers(k) + articles[static_cast<std::size_t>(k - 1)] + "\r\n";
  }
  return box;
}

// Under -NM a file of articles whose Subject lines carry part marks decodes
// only when their data come in the order of the marks and all of them are
// there; otherwise the run fails under the file's name and leaves no
// output. Marks in the text are not read here: a body may say anything.
TEST(DecodedLines, ArticlesOfAFileDecodeOnlyInTheOrderOfTheirMarks) {
  const auto n = [](int k) { return std::to_string(k); };
  struct form_case {
    const char *what;
    std::function<std::string(int)> headers;
  };
  const form_case forms[] = {
      {"(k/n)", [&](int k) { return "Subject: out.bin (" + n(k) + "/12)\r\n\r\n"; }},
      {"folded, [k of n] on the continuation line",
       [&](int k) {
         return "Subject: a long description of out.bin\r\n\t[" + n(k) + " of 12]\r\n\r\n";
       }},
  };
  struct order_case {
    const char *what;
    std::vector<int> order;
    bool decodes;
  };
  const order_case orders[] = {
      {"in order", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true},
      {"parts 4 and 5 swapped", {1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12}, false},
      {"part 7 missing", {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}, false},
      {"the last part missing", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
      {"a part twice", {1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12}, false},
  };
  const std::string payload = random_payload(6000, 32);
  for (encoding enc : ALL_ENCODINGS) {
    piece_style bare;
    bare.headers = false;
    const std::vector<std::string> articles = make_pieces(payload, "out.bin", enc, 12, bare);
    const std::string decoding =
        std::string(enc == encoding::xx ? "xx" : "uu") + "Decoding MAIL.BOX --> out.bin..\n\n";
    for (const form_case &f : forms) {
      for (const order_case &o : orders) {
        SCOPED_TRACE(std::string(encoding_name(enc)) + ", " + f.what + ", " + o.what);
        scratch_dir dir;
        const std::string box = mailbox(articles, o.order, f.headers);
        dir.write("MAIL.BOX", box);
        run_result r = run_quilta(dir, {"MAIL.BOX", "-NM"});
        std::map<std::string, std::string> expected = {{"MAIL.BOX", box}};
        if (o.decodes) {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.out, BANNER + decoding);
          expected["out.bin"] = payload;
        } else {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, BANNER + decoding + "\rMAIL.BOX: Part out of order or missing\n");
        }
        EXPECT_TRUE(dir.snapshot() == expected) << "files differ";
      }
    }
  }
  // "part k of n" in the bodies, and a reply between the articles, count
  // for nothing: the articles in order decode.
  scratch_dir dir;
  piece_style bare;
  bare.headers = false;
  const std::vector<std::string> articles =
      make_pieces(payload, "out.bin", encoding::uu_grave, 3, bare);
  std::string box = mailbox(articles, {1, 2}, [&](int k) {
    return "Subject: out.bin (" + n(k) + "/3)\r\n\r\nThis is part " + n(k + 5) + " of 9.\r\n";
  });
  box += "From: reader@example.org\r\nSubject: Re: out.bin (2/3)\r\n\r\nWhere is part 3 of 3?\r\n";
  box += mailbox(articles, {3}, [](int) { return std::string("Subject: out.bin (3/3)\r\n\r\n"); });
  dir.write("MAIL.BOX", box);
  run_result r = run_quilta(dir, {"MAIL.BOX", "-NM"});
  EXPECT_EQ(r.out, BANNER + "uuDecoding MAIL.BOX --> out.bin..\n\n");
  EXPECT_TRUE(dir.read("out.bin") == payload);
}

}  // namespace
