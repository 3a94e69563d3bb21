// The part merger, run as the program in a scratch directory: which lines of
// the pieces reach temp.uue, the progress text, what -ND and -ND -NK leave,
// and every way the merge fails, with faults made through the file layer's
// plan. A failed merge must decode nothing and remove nothing, so those runs
// are plain runs, which would go on to both.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/buffers.h"
#include "support/encode.h"
#include "support/run.h"

namespace {

// Pieces written line by line, each line marked as one that temp.uue must
// hold or not, so that a fixture states its expected merge where it states
// its input.
struct piece_set {
  std::vector<std::string> pieces;
  std::string merged;
  // Bytes of merged at each mark(), for fixtures that must place a write.
  std::vector<std::size_t> marks;

  piece_set &piece() {
    pieces.emplace_back();
    return *this;
  }
  piece_set &skip(const std::string &line) {
    pieces.back() += line + "\r\n";
    return *this;
  }
  piece_set &keep(const std::string &line) { return keep_bytes(line + "\r\n"); }
  piece_set &keep_bytes(const std::string &bytes) {
    pieces.back() += bytes;
    merged += bytes;
    return *this;
  }
  // Lines [from, to) of data lines that carry their own line ends.
  piece_set &keep_data(const std::vector<std::string> &lines, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) keep_bytes(lines[k]);
    return *this;
  }
  piece_set &mark() {
    marks.push_back(merged.size());
    return *this;
  }
  // The files in the directory while the pieces are all there, with
  // temp.uue holding merged_file when given.
  std::map<std::string, std::string> files(
      const std::optional<std::string> &merged_file = std::nullopt) const {
    std::map<std::string, std::string> all;
    for (std::size_t k = 0; k < pieces.size(); ++k)
      all[part_name(static_cast<int>(k) + 1)] = pieces[k];
    if (merged_file) all["temp.uue"] = *merged_file;
    return all;
  }
};

// Headers of a mail piece. "Message-ID:" and "MIME-Version:" begin with the
// uu full-line character and "hi" with the xx one; "by the way" begins with
// the 'b' that the first piece keeps only behind its begin line. The
// Subject marks the piece k of count.
void add_headers(piece_set &set, int k, int count = 3) {
  const std::string n = std::to_string(k);
  set.skip("Path: news.example!not-for-mail")
      .skip("From: sender@example.org (A Sender)")
      .skip("Message-ID: <piece" + n + ".x@example.org>")
      .skip("MIME-Version: 1.0")
      .skip("Subject: out.bin (" + n + "/" + std::to_string(count) + ")")
      .skip("")
      .skip("hi all, here is part " + n)
      .skip("by the way, this one is fine")
      .skip("");
}

// Three pieces of payload as a sender cuts them: headers in front of each;
// the first piece closed by an end-of-part line and a signature; the second
// piece's data running to its end; the end line in the third, with more
// text behind it.
piece_set three_pieces(const std::string &payload, encoding enc) {
  const std::vector<std::string> lines = encode_data_lines(payload, enc);
  const std::size_t third = lines.size() / 3;
  piece_set set;
  set.piece();
  add_headers(set, 1);
  set.keep("begin 644 out.bin").keep_data(lines, 0, third);
  set.skip("--- end of part 1 ---").skip("-- ").skip("A signature");
  set.piece();
  add_headers(set, 2);
  set.keep_data(lines, third, 2 * third);
  set.piece();
  add_headers(set, 3);
  set.keep_data(lines, 2 * third, lines.size()).keep("end");
  set.skip("--- end of part 3 ---").skip("-- ").skip("A signature");
  return set;
}

// Two pieces whose merge passes the 24 KiB batch mark of a planned run: lines beginning with 'b'
// behind the begin line, full data lines and kept tail text in the first
// piece, the rest of the data in the second. Marks: after the begin line,
// the 'b' lines, the first piece's data, its tail, the second piece.
piece_set big_pieces(std::size_t b_lines, std::size_t first_data, std::size_t tail_lines,
                     std::size_t second_data) {
  const std::vector<std::string> lines =
      encode_data_lines(random_payload(45 * (first_data + second_data), 7), encoding::uu_grave);
  piece_set set;
  set.piece();
  add_headers(set, 1);
  set.keep("begin 644 out.bin").mark();
  for (std::size_t k = 0; k < b_lines; ++k) set.keep("b-line " + std::string(54, '-'));
  set.mark().keep_data(lines, 0, first_data).mark();
  for (std::size_t k = 0; k < tail_lines; ++k) set.keep("tail line " + std::to_string(k));
  set.mark().skip("--- end of part 1 ---");
  set.piece();
  add_headers(set, 2);
  set.keep_data(lines, first_data, lines.size()).keep("end").mark();
  return set;
}

const std::string PAYLOAD = random_payload(1000, 1);

std::string progress(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += part_name(k) + "..  done\n";
  return text;
}

TEST(Merge, JoinsThreePiecesAndRemovesThemUnlessKept) {
  const piece_set set = three_pieces(PAYLOAD, encoding::uu_grave);
  struct run_case {
    const char *what;
    std::vector<std::string> args;
    std::string plan;
    bool removed;
  };
  const run_case cases[] = {
      {"-ND", {"-ND"}, "", true},
      {"-ND -NK", {"-ND", "-NK"}, "", false},
      // The close of a piece opened only for reading loses nothing when it
      // fails: its result is not looked at.
      {"-ND, the close of piece 2 failing", {"-ND"}, "close:2:6", true},
  };
  for (const run_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(set.pieces);
    // A merged file of an earlier run, longer than this one.
    dir.write("temp.uue", std::string(30000, 'x'));
    run_result r =
        c.plan.empty() ? run_quilta(dir, c.args) : run_quilta_faulty(dir, c.args, c.plan);
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> expected = set.files(set.merged);
    std::string console = BANNER + progress(3) + "\n";
    if (c.removed) {
      console += "Removing segments 1-3.. done\n";
      expected = {{"temp.uue", set.merged}};
    }
    EXPECT_EQ(r.out, console);
    EXPECT_EQ(dir.snapshot(), expected);
  }
}

// Header lines that begin with the full-line character are no data: the
// pieces decode to the payload, and only then are they removed.
TEST(Merge, PlainRunDecodesPiecesBehindMailHeaders) {
  struct enc_case {
    const char *what;
    encoding enc;
    const char *decoding;
  };
  const enc_case cases[] = {{"uu", encoding::uu_grave, "uu"},
                            {"uu with spaces", encoding::uu_space, "uu"},
                            {"xx", encoding::xx, "xx"}};
  for (const enc_case &c : cases) {
    SCOPED_TRACE(c.what);
    const piece_set set = three_pieces(PAYLOAD, c.enc);
    scratch_dir dir;
    dir.write_pieces(set.pieces);
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + progress(3) + "\n" + c.decoding +
                         "Decoding temp.uue --> out.bin..\n\nRemoving segments 1-3.. done\n");
    std::map<std::string, std::string> expected = {{"temp.uue", set.merged}, {"out.bin", PAYLOAD}};
    EXPECT_EQ(dir.snapshot(), expected);
  }
}

// One fixture for the rules of the three phases: the 'b' lines of the first
// piece, the body and what ends it, the tail and its near misses, the
// end-of-part line, a tail running to the piece's end, and an end line in a
// tail that ends the merge early.
TEST(Merge, CopiesWhatEachPhaseKeepsAndStopsAtTheEndLine) {
  const std::vector<std::string> lines = encode_data_lines(PAYLOAD, encoding::uu_grave);
  // The merge ends in piece 4, as the marks say.
  const int parts = 4;
  piece_set set;
  set.piece();
  add_headers(set, 1, parts);
  set.keep("begin 644 out.bin")
      .keep("b")
      .skip("Some text")
      .skip("MIME-Version: 1.0")
      .keep("bytes follow")
      .skip("")
      .keep_data(lines, 0, 2)
      .keep("`")
      .keep_data(lines, 2, 3)
      // A data line of another length ends the body; the tail copies it
      // and every line after it.
      .keep("#86)C")
      .keep_data(lines, 3, 4)
      .keep("a footer line")
      .keep("--- x")
      .keep("--- ")
      .keep("en")
      .keep("")
      .skip("--- end of part 1")
      .skip("text behind the end-of-part line")
      .skip("end");
  set.piece();
  add_headers(set, 2, parts);
  set.skip("begin, but no begin line")
      .skip("bla")
      .keep_data(lines, 4, 6)
      .skip("--- end of part 2")
      .skip("text");
  set.piece();
  add_headers(set, 3, parts);
  set.keep_data(lines, 6, 7).keep("-- ").keep("a signature running to the end");
  set.piece();
  add_headers(set, 4, parts);
  // Only "end" alone, blanks behind it allowed, is the end line.
  set.keep_data(lines, 7, 8)
      .keep("endless thanks")
      .keep("end of part 4")
      .keep("end \t")
      .skip("after the end line");
  set.piece();
  add_headers(set, 5, parts);
  set.skip(lines[8]).skip("end");

  scratch_dir dir;
  dir.write_pieces(set.pieces);
  run_result r = run_quilta(dir, {"-ND"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + progress(4) + "\nRemoving segments 1-4.. done\n");
  std::map<std::string, std::string> expected = {{"temp.uue", set.merged},
                                                 {"PART.005", set.pieces[4]}};
  EXPECT_EQ(dir.snapshot(), expected);
}

// Every line of text with its line end made what end() makes of its number
// (from 0) and of the CR LF it had.
std::string with_line_ends(const std::string &text,
                           const std::function<std::string(std::size_t)> &end) {
  std::string out;
  std::size_t at = 0, line = 0;
  for (std::size_t next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
    out += text.substr(at, next - at) + end(line++);
  return out + text.substr(at);
}

// Pieces saved with LF line ends, with both kinds mixed, with a CR alone, or
// whose last line has no line end: each line reaches temp.uue with CR LF,
// so temp.uue is that of the CR LF pieces, and the payload comes back.
TEST(Merge, EveryLineEndReachesTempUueAsCrLf) {
  struct ends_case {
    const char *what;
    std::function<std::string(const std::string &)> save;
  };
  const ends_case cases[] = {
      {"LF", [](const std::string &p) { return with_line_ends(p, [](std::size_t) { return "\n"; }); }},
      {"LF and CR LF mixed",
       [](const std::string &p) {
         return with_line_ends(p, [](std::size_t k) { return k % 3 == 1 ? "\r\n" : "\n"; });
       }},
      {"CR alone", [](const std::string &p) { return with_line_ends(p, [](std::size_t) { return "\r"; }); }},
      {"no line end at the end of a piece",
       [](const std::string &p) { return p.substr(0, p.size() - 2); }},
  };
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    const piece_set set = three_pieces(PAYLOAD, enc);
    for (const ends_case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (enc == encoding::xx ? ", xx" : ", uu"));
      scratch_dir dir;
      std::vector<std::string> saved;
      for (const std::string &piece : set.pieces) saved.push_back(c.save(piece));
      dir.write_pieces(saved);
      run_result r = run_quilta(dir, {});
      EXPECT_EQ(r.out, BANNER + progress(3) + "\n" + (enc == encoding::xx ? "xx" : "uu") +
                           "Decoding temp.uue --> out.bin..\n\nRemoving segments 1-3.. done\n");
      std::map<std::string, std::string> expected = {{"temp.uue", set.merged},
                                                     {"out.bin", PAYLOAD}};
      EXPECT_EQ(dir.snapshot(), expected);
    }
  }
}

// The text replaced in a piece, every time it stands there.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Where the pieces say which part they are, a piece out of its place, a
// second begin line, marks that disagree on the count, or an end line
// before the announced last part fail the merge under that piece's name:
// nothing is decoded and every piece stays.
TEST(Merge, PiecesOutOfOrderOrMissingFailWithThePiecesIntact) {
  const std::string payload = random_payload(4500, 3);
  const std::vector<std::string> four = make_pieces(payload, "out.bin", encoding::uu_grave, 4);
  std::vector<std::string> counted_three = make_pieces(payload, "out.bin", encoding::uu_grave, 3);
  for (std::string &piece : counted_three) piece = replaced(replaced(piece, "/3)", "/4)"), " of 3", " of 4");
  std::vector<std::string> text_marks_only;
  for (const std::string &piece : four) text_marks_only.push_back(replaced(piece, "Subject:", "Subj:"));
  struct order_case {
    const char *what;
    std::vector<std::string> pieces;
    int failing;  // the piece whose name the error line bears
  };
  const order_case cases[] = {
      {"two pieces swapped", {four[0], four[2], four[1], four[3]}, 2},
      {"one missing, the rest renumbered", {four[0], four[1], four[3]}, 3},
      {"the first piece twice", {four[0], four[0], four[1], four[2], four[3]}, 2},
      {"the marks disagree on the count",
       {four[0], replaced(replaced(four[1], "/4)", "/5)"), " of 4", " of 5"), four[2], four[3]}, 2},
      {"the end line before the announced last part", counted_three, 3},
      {"marks in the text alone", {text_marks_only[0], text_marks_only[2], text_marks_only[1]}, 2},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(c.pieces);
    run_result r = run_quilta(dir, {});
    const std::string name = part_name(c.failing);
    EXPECT_EQ(r.out, BANNER + progress(c.failing - 1) + name + ".. \r" + name +
                         ": Part out of order or missing\n");
    std::map<std::string, std::string> files = dir.snapshot();
    EXPECT_EQ(files.erase("temp.uue"), 1u);
    std::map<std::string, std::string> pieces;
    for (std::size_t k = 0; k < c.pieces.size(); ++k)
      pieces[part_name(static_cast<int>(k) + 1)] = c.pieces[k];
    EXPECT_EQ(files, pieces);
  }
}

// Marks that fit their pieces change nothing; a set's "[k/n]" in front of
// the part's "(k/n)" is the file's number in the set, not the part's.
TEST(Merge, MarksThatFitTheirPiecesJoinAsUsual) {
  const std::string payload = random_payload(4500, 4);
  std::vector<std::string> pieces = make_pieces(payload, "out.bin", encoding::uu_grave, 3);
  for (std::string &piece : pieces) piece = replaced(piece, "Subject: ", "Subject: [01/10] ");
  scratch_dir dir;
  dir.write_pieces(pieces);
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.out, BANNER + progress(3) + "\nuuDecoding temp.uue --> out.bin..\n\n" +
                       "Removing segments 1-3.. done\n");
  std::map<std::string, std::string> files = dir.snapshot();
  EXPECT_TRUE(files["out.bin"] == payload);
}

// The pieces of payload in three parts, each behind the headers that
// headers(k) gives piece k.
std::vector<std::string> pieces_behind(const std::string &payload, encoding enc,
                                       const std::function<std::string(int)> &headers) {
  piece_style bare;
  bare.headers = false;
  std::vector<std::string> pieces = make_pieces(payload, "out.bin", enc, 3, bare);
  for (std::size_t k = 0; k < pieces.size(); ++k)
    pieces[k] = "From: sender@example.org\r\n" + headers(static_cast<int>(k) + 1) + pieces[k];
  return pieces;
}

// Every form of mark, and a Subject folded by a mail library with the mark
// on its continuation line: pieces saved 1, 3, 2 are refused at PART.002
// with every piece intact, and in order they rebuild the payload exactly.
TEST(Merge, EveryFormOfMarkPutsThePiecesInOrder) {
  struct form_case {
    const char *what;
    std::string headers;  // K stands for the part
  };
  const form_case forms[] = {
      {"part k/n", "Subject: out.bin part K/3\r\n\r\n"},
      {"(k of n)", "Subject: out.bin (K of 3)\r\n\r\n"},
      {"[k of n]", "Subject: [K of 3] out.bin\r\n\r\n"},
      {"k of n at the end", "Subject: out.bin - K of 3 \r\n\r\n"},
      {"folded, (k/n) on the continuation line",
       "Subject: a long description of what out.bin holds\r\n (K/3)\r\n\r\n"},
      {"folded by a tab, k of n at the end", "Subject: out.bin\r\n\t- K of 3\r\nLines: 20\r\n\r\n"},
      {"part k/n in the text", "Subject: out.bin\r\n\r\nThis is part K/3.\r\n"},
  };
  const std::string payload = random_payload(4500, 5);
  for (encoding enc : {encoding::uu_grave, encoding::uu_space, encoding::xx}) {
    for (const form_case &f : forms) {
      SCOPED_TRACE(std::string(f.what) + (enc == encoding::xx         ? ", xx"
                                          : enc == encoding::uu_space ? ", uu with spaces"
                                                                      : ", uu"));
      const std::vector<std::string> pieces = pieces_behind(
          payload, enc, [&](int k) { return replaced(f.headers, "K", std::to_string(k)); });
      {
        scratch_dir dir;
        const std::vector<std::string> saved = {pieces[0], pieces[2], pieces[1]};
        dir.write_pieces(saved);
        run_result r = run_quilta(dir, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  BANNER + progress(1) + "PART.002.. \rPART.002: Part out of order or missing\n");
        std::map<std::string, std::string> files = dir.snapshot();
        EXPECT_EQ(files.erase("temp.uue"), 1u);
        const std::map<std::string, std::string> intact = {
            {"PART.001", saved[0]}, {"PART.002", saved[1]}, {"PART.003", saved[2]}};
        EXPECT_EQ(files, intact);
      }
      scratch_dir dir;
      dir.write_pieces(pieces);
      run_result r = run_quilta(dir, {});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, BANNER + progress(3) + "\n" + (enc == encoding::xx ? "xx" : "uu") +
                           "Decoding temp.uue --> out.bin..\n\nRemoving segments 1-3.. done\n");
      std::map<std::string, std::string> files = dir.snapshot();
      EXPECT_EQ(files.size(), 2u);
      EXPECT_EQ(files.count("temp.uue"), 1u);
      EXPECT_TRUE(files["out.bin"] == payload);
    }
  }
}

// Marks are all or none: a piece without one in a set whose pieces carry
// them (a foreign article with data of its own, or a first piece whose
// Subject lost its mark) fails the merge at the unmarked piece, or at the
// first marked piece behind it; every piece stays. A set without marks is
// joined in the order of its numbers.
TEST(Merge, APieceWithoutAMarkAmongMarkedOnesFails) {
  const std::string payload = random_payload(4500, 6);
  const std::vector<std::string> marked = pieces_behind(payload, encoding::uu_grave, [](int k) {
    return "Subject: out.bin (" + std::to_string(k) + "/3)\r\n\r\n";
  });
  const std::vector<std::string> unmarked = pieces_behind(
      payload, encoding::uu_grave, [](int) { return std::string("Subject: out.bin\r\n\r\n"); });
  std::string foreign = "Subject: Re: out.bin, and a picture of mine\r\n\r\nHere it is:\r\n";
  for (const std::string &line : encode_data_lines(random_payload(450, 7), encoding::uu_grave))
    if (line[0] == 'M') foreign += line;
  foreign += "-- \r\nA reader\r\n";
  struct mixed_case {
    const char *what;
    std::vector<std::string> pieces;
    int failing;
  };
  const mixed_case cases[] = {
      {"a foreign article in the second place", {marked[0], foreign, marked[1], marked[2]}, 2},
      {"a foreign article among unmarked pieces",
       {unmarked[0], foreign, unmarked[1], unmarked[2]},
       0},
      {"the first piece without its mark", {unmarked[0], marked[1], marked[2]}, 2},
      {"the last piece without its mark", {marked[0], marked[1], unmarked[2]}, 3},
  };
  for (const mixed_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(c.pieces);
    run_result r = run_quilta(dir, {"-ND", "-NK"});
    std::map<std::string, std::string> files = dir.snapshot();
    EXPECT_EQ(files.erase("temp.uue"), 1u);
    std::map<std::string, std::string> pieces;
    for (std::size_t k = 0; k < c.pieces.size(); ++k)
      pieces[part_name(static_cast<int>(k) + 1)] = c.pieces[k];
    EXPECT_EQ(files, pieces);
    if (c.failing == 0) {
      // Without marks nothing tells the foreign article apart: joined as numbered.
      EXPECT_EQ(r.out, BANNER + progress(4) + "\n");
      continue;
    }
    const std::string name = part_name(c.failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + progress(c.failing - 1) + name + ".. \r" + name +
                         ": Part out of order or missing\n");
  }
}

// Where the data of a piece begin when it holds no full line: a line that
// fits its count with the zero-length line behind it, the zero-length line
// with the end line behind it; text in capitals with a blank-looking line
// behind it is no data.
TEST(Merge, ShortDataBeginWhereTheZeroLengthLineSaysSo) {
  const std::string nul(1, '\0');
  const std::vector<std::string> spaced = encode_data_lines(nul, encoding::uu_space);
  ASSERT_EQ(spaced[0], "!    \r\n");  // a short line in spaces that stand for zeros
  const std::vector<std::string> full = encode_data_lines(PAYLOAD.substr(0, 45), encoding::uu_grave);
  struct begin_case {
    const char *what;
    piece_set set;
    std::string payload;
  };
  std::vector<begin_case> cases;
  {
    begin_case c{"a short line in its spaces, then the zero-length line", {}, nul};
    c.set.piece().skip("Subject: x").keep("begin 644 out.bin").keep_data(spaced, 0, 2).keep("end");
    cases.push_back(c);
  }
  {
    begin_case c{"the zero-length and end lines alone", {}, ""};
    c.set.piece().skip("Subject: x").keep("begin 644 out.bin").keep("`").keep("end");
    cases.push_back(c);
  }
  {
    begin_case c{"capitals and a line of one space are no data", {}, PAYLOAD.substr(0, 45)};
    c.set.piece().keep("begin 644 out.bin").skip("--- CUT HERE ---").skip(" ").keep_data(full, 0, 2).keep("end");
    cases.push_back(c);
  }
  for (const begin_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(c.set.pieces);
    run_result r = run_quilta(dir, {"-NK"});
    EXPECT_EQ(r.out, BANNER + progress(1) + "\nuuDecoding temp.uue --> out.bin..\n\n");
    std::map<std::string, std::string> expected = c.set.files(c.set.merged);
    expected["out.bin"] = c.payload;
    EXPECT_EQ(dir.snapshot(), expected);
  }
}

struct failure_case {
  const char *what;
  const piece_set *set;
  std::string plan;                                      // empty: the plain program on real files
  std::string console;                                   // what follows the banner
  std::optional<std::string> merged;                     // temp.uue afterwards; none: absent
  std::optional<std::string> old_merged = std::nullopt;  // temp.uue before
};

TEST(Merge, FailuresDecodeNothingAndRemoveNothing) {
  const piece_set three = three_pieces(PAYLOAD, encoding::uu_grave);
  piece_set two = three;
  two.pieces.pop_back();
  piece_set no_begin = three;
  no_begin.pieces[0] = "From: a\r\n\r\nno begin line here\r\n";
  piece_set second_without_data = three;
  second_without_data.pieces[1] = "From: a\r\n\r\nMessage-ID: <no data>\r\n";
  piece_set short_data;
  // A short line is data only with the zero-length line right behind it.
  short_data.piece().keep("begin 644 a").skip("#86)C").skip("end");

  // Where the first write of the merge falls: in the first piece's 'b'
  // lines, its body, its tail, or in the second piece.
  const piece_set in_b_lines = big_pieces(400, 10, 0, 10);
  const piece_set in_body = big_pieces(0, 450, 0, 10);
  const piece_set in_tail = big_pieces(0, 380, 60, 10);
  const piece_set in_second = big_pieces(0, 10, 0, 450);
  struct premise {
    const piece_set *set;
    std::size_t phase;
  };
  // Without its end line the set fails at the missing third piece: the
  // program's batches are far larger than the set, so temp.uue is empty.
  piece_set unended = in_second;
  unended.pieces[1].erase(unended.pieces[1].rfind("end\r\n"), 5);
  for (const premise &p : {premise{&in_b_lines, 1}, premise{&in_body, 2}, premise{&in_tail, 3},
                           premise{&in_second, 4}}) {
    ASSERT_LT(p.set->marks[p.phase - 1], static_cast<std::size_t>(SMALL_FLUSH_MARK));
    ASSERT_GE(p.set->marks[p.phase], static_cast<std::size_t>(SMALL_FLUSH_MARK));
  }

  // Reads: 1 is the locator's window, 2 the first fill of PART.001 from its
  // begin line. A short read there moves the next fill (3) into its body.
  const std::size_t begin_at = three.pieces[0].find("begin 644");
  const std::size_t in_second_line =
      three.pieces[0].find(encode_data_lines(PAYLOAD, encoding::uu_grave)[1]) + 10;
  const std::string body_read =
      "read:2:short=" + std::to_string(in_second_line - begin_at) + ",read:3:5";
  // PART.001 needs reads 1 and 2, PART.002 reads 3 and 4 (its data runs to
  // its end); PART.003 is read from 5. Cutting read 5 just past its
  // zero-length line, which the tail copies, moves read 6 into the tail.
  const std::size_t past_zero_line = three.pieces[2].find("\r\n`\r\n") + 5;
  const std::string tail_read = "read:5:short=" + std::to_string(past_zero_line) + ",read:6:12";

  const std::string one = "PART.001.. ";
  const std::string two_done = progress(2);
  const failure_case cases[] = {
      {"PART.001 cannot be opened", &three, "open:1:4", "\rPART.001: Too many open files\n",
       std::nullopt},
      {"PART.002 cannot be opened", &three, "open:2:5", progress(1) + "\rPART.002: Access denied\n",
       ""},
      {"no end line: the next piece is missing", &two, "",
       two_done + "\rPART.003: File or path not found\n", ""},
      {"no end line in a set that passes 24 KiB", &unended, "",
       two_done + "\rPART.003: File or path not found\n", ""},
      {"no begin line", &no_begin, "", one + "\rPART.001: No 'begin' found\n", std::nullopt},
      {"the locator's read fails", &three, "read:1:5",
       one + "\rPART.001: Access denied\n\rPART.001: No 'begin' found\n", std::nullopt},
      {"no memory for the locator", &three, "alloc:3:0",
       one + "\rQuilta: Memory allocation error\n", std::nullopt},
      {"temp.uue cannot be created", &three, "create:1:5", one + "\rtemp.uue: Access denied\n",
       "old merge\r\n", "old merge\r\n"},
      {"the seek to the begin line fails", &three, "seek:1:6",
       one + "\rPART.001: Invalid file handle\n", ""},
      // The closes after the failure fail too; the line keeps the read's
      // number. A merged file that could not be closed is not kept.
      {"a read fails in the search phase of PART.001", &three, "read:2:5,close:1:6,close:2:4",
       one + "\rPART.001: Access denied\n", std::nullopt},
      {"a read fails in the search phase of PART.002", &three, "read:4:12",
       progress(1) + "PART.002.. \rPART.002: Access code is invalid\n", ""},
      {"a read fails in the body phase", &three, body_read, one + "\rPART.001: Access denied\n",
       ""},
      {"a read fails in the tail phase", &three, tail_read,
       two_done + "PART.003.. \rPART.003: Access code is invalid\n", ""},
      {"PART.002 has no full data line", &second_without_data, "",
       progress(1) + "PART.002.. \rPART.002: No encoded data found in segment\n", ""},
      {"a short line without the zero-length line", &short_data, "",
       one + "\rPART.001: No encoded data found in segment\n", ""},
      {"copying a 'b' line fails", &in_b_lines, "write:1:5", one + "\rtemp.uue: Access denied\n",
       ""},
      {"copying a body line fails", &in_body, "write:1:6",
       one + "\rtemp.uue: Invalid file handle\n", ""},
      {"copying a tail line fails", &in_tail, "write:1:4",
       one + "\rtemp.uue: Too many open files\n", ""},
      // A full disk stores no error number: the line shows the one held.
      {"disk full while copying", &in_body, "write:1:short=100",
       one + "\rtemp.uue: Unknown error\n", in_body.merged.substr(0, 100)},
      {"disk full after a failed close of PART.001", &in_second, "close:1:6,write:1:short=100",
       progress(1) + "PART.002.. \rtemp.uue: Invalid file handle\n",
       in_second.merged.substr(0, 100)},
      {"the final flush fails", &three, "write:1:5", progress(3) + "\rtemp.uue: Access denied\n",
       ""},
      {"disk full at the final flush", &three, "write:1:short=10",
       progress(3) + "\rtemp.uue: Unknown error\n", three.merged.substr(0, 10)},
      // The merged file may not be on disk: it does not take the name, and
      // nothing is decoded or removed.
      {"the close of temp.uue fails", &three, "close:4:5",
       progress(3) + "\rtemp.uue: Access denied\n", std::nullopt},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(c.set->pieces);
    if (c.old_merged) dir.write("temp.uue", *c.old_merged);
    // Planned runs write in batches of 24 KiB, so that the first write falls
    // where the set was made to put it.
    run_result r = c.plan.empty() ? run_quilta(dir, {})
                                  : run_quilta_faulty(dir, {}, c.plan + ",batch=24576");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + c.console);
    EXPECT_EQ(dir.snapshot(), c.set->files(c.merged));
  }
}

}  // namespace
