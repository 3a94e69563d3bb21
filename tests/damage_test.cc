// Damaged or foreign text, as mailers, news servers and web archives leave
// it, run through the program: a data line changed on the way fails the
// run with every piece intact, and what only looks odd (blanks added, empty
// lines put in, text that begins like data) still rebuilds the exact file.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/run.h"

namespace {

// The last line carries 21 bytes, a whole number of groups, so that in uu
// written with spaces it does not end in a space.
const std::string PAYLOAD = random_payload(45 * 30 + 21, 16);

struct style {
  const char *name;
  encoding enc;
  const char *prefix;  // of the progress line
};
const style STYLES[] = {{"uu with grave accents", encoding::uu_grave, "uu"},
                        {"uu with spaces", encoding::uu_space, "uu"},
                        {"xx", encoding::xx, "xx"}};

std::string join(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) out += line;
  return out;
}

std::string body_of(const std::string &line) {
  return line.substr(0, line.find_first_of("\r\n"));
}

std::string replace_all(std::string text, char from, const std::string &to) {
  std::string out;
  for (char c : text) out += c == from ? to : std::string(1, c);
  return out;
}

// The damage a mailer, a news server or an archive does to one data line
// (its text without the line end); nullopt where it leaves the line alone.
// The line after it is there for the damage that joins two lines.
using damage_fn = std::function<std::optional<std::string>(const std::string &line,
                                                           const std::string &next)>;
struct damage_kind {
  const char *name;
  damage_fn apply;
  bool takes_next;     // it joins the line with the next one
  bool seen_in_space;  // uu with spaces shows it (a cut does not: see the man page)
};

std::optional<std::string> changed(const std::string &line, const std::string &damaged) {
  if (damaged == line) return std::nullopt;
  return damaged + "\r\n";
}

const damage_kind DAMAGES[] = {
    {"quoted-printable",
     [](const std::string &line, const std::string &) {
       std::string qp = replace_all(line, '=', "=3D");
       // A soft break keeps the lines at 76 characters.
       if (qp.size() > 76) qp = qp.substr(0, 75) + "=\r\n" + qp.substr(75);
       return changed(line, qp);
     },
     false, true},
    {"HTML entities",
     [](const std::string &line, const std::string &) {
       std::string html = replace_all(line, '&', "&amp;");
       html = replace_all(html, '<', "&lt;");
       html = replace_all(html, '>', "&gt;");
       return changed(line, replace_all(html, '"', "&quot;"));
     },
     false, true},
    {"a tab put in",
     [](const std::string &line, const std::string &) {
       return changed(line, line.substr(0, 20) + "\t" + line.substr(20));
     },
     false, true},
    {"a blank made a tab",
     [](const std::string &line, const std::string &) {
       // A trailing blank is left out whatever it is: a tab there is no damage.
       const std::size_t at = line.find(' ', 1);
       if (at == std::string::npos || line.find_first_not_of(' ', at) == std::string::npos)
         return std::optional<std::string>();
       std::string tabbed = line;
       tabbed[at] = '\t';
       return changed(line, tabbed);
     },
     false, true},
    {"two lines joined by a reflow",
     [](const std::string &line, const std::string &next) {
       return changed(line, line + " " + next);
     },
     true, true},
    {"a line cut short in transport",
     [](const std::string &line, const std::string &) {
       return changed(line, line.substr(0, line.size() / 2));
     },
     false, false},
};

// The first data line from line `from` on of lines that the damage changes,
// as its index and its damaged text; nullopt when there is none. A full
// line or the last data line, as `last` asks. A line that ends in a space
// (uu with spaces) is passed over: its trailing blanks are left out, and a
// line that still fits its count without them cannot be told from data.
std::optional<std::pair<std::size_t, std::string>> damage_one(const std::vector<std::string> &lines,
                                                              std::size_t from, char full,
                                                              bool last, const damage_kind &d) {
  for (std::size_t k = from; k + 1 < lines.size(); ++k) {
    const std::string line = body_of(lines[k]);
    const bool is_full = line.size() == 61 && line[0] == full;
    const bool is_last = !is_full && body_of(lines[k + 1]).size() == 1 && k > 0 &&
                         body_of(lines[k - 1]).size() == 61;
    if ((last ? !is_last : !is_full) || line.back() == ' ') continue;
    if (d.takes_next && body_of(lines[k + 1]).size() < 2) continue;
    if (std::optional<std::string> bad = d.apply(line, body_of(lines[k + 1])))
      return std::make_pair(k, *bad);
  }
  return std::nullopt;
}

std::map<std::string, std::string> without_temp(std::map<std::string, std::string> files) {
  files.erase("temp.uue");
  return files;
}

std::map<std::string, std::string> as_pieces(const std::vector<std::string> &pieces) {
  std::map<std::string, std::string> files;
  for (std::size_t k = 0; k < pieces.size(); ++k)
    files[part_name(static_cast<int>(k) + 1)] = pieces[k];
  return files;
}

// Each damage, in each style where it can change a line, to a full line in
// the middle of the second piece, to that piece's first data line, and to
// the last data line in the third piece: the join stops under the piece's
// name, under -ND too, and nothing is decoded or deleted.
TEST(Damage, ADamagedLineInAPieceFailsTheJoin) {
  std::set<std::string> ran;  // style, damage and place of every case that ran
  for (const style &st : STYLES) {
    for (const damage_kind &d : DAMAGES) {
      if (st.enc == encoding::uu_space && !d.seen_in_space) continue;
      const char full = st.enc == encoding::xx ? 'h' : 'M';
      for (const char *where : {"a middle line", "the first data line", "the last line"}) {
        SCOPED_TRACE(std::string(st.name) + ", " + d.name + ", " + where);
        std::vector<std::string> pieces = make_pieces(PAYLOAD, "out.bin", st.enc, 3);
        const bool last = std::string(where) == "the last line";
        const std::size_t at = last ? 2 : 1;
        std::vector<std::string> lines = text_lines(pieces[at]);
        std::size_t first_data = 0;
        while (body_of(lines[first_data]).size() != 61) ++first_data;
        const std::size_t from = std::string(where) == "a middle line" ? first_data + 2 : first_data;
        auto bad = damage_one(lines, from, full, last, d);
        if (!bad) continue;
        if (std::string(where) == "the first data line" && bad->first != first_data) continue;
        lines[bad->first] = bad->second;
        if (d.takes_next) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(bad->first) + 1);
        pieces[at] = join(lines);
        ran.insert(std::string(st.name) + "/" + d.name + "/" + where);
        const std::string name = part_name(static_cast<int>(at) + 1);
        std::string progress;
        for (std::size_t k = 0; k < at; ++k) progress += part_name(static_cast<int>(k) + 1) + "..  done\n";
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, {"-ND"}, {"-NK"}}) {
          SCOPED_TRACE(args.empty() ? "plain" : args[0]);
          scratch_dir dir;
          dir.write_pieces(pieces);
          run_result r = run_quilta(dir, args);
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, BANNER + progress + name + ".. \r" + name + ": Damaged data line\n");
          EXPECT_EQ(without_temp(dir.snapshot()), as_pieces(pieces));
        }
      }
    }
  }
  // Every damage that a style shows ran on a middle line, and in every style
  // some damage ran on the last line.
  for (const style &st : STYLES) {
    int last = 0;
    for (const damage_kind &d : DAMAGES) {
      // Only uu written with spaces has blanks; xx has neither '=' nor the
      // characters an archive makes entities of.
      const std::string name = d.name;
      const bool applies = (st.enc != encoding::uu_space || d.seen_in_space) &&
                           (st.enc == encoding::uu_space || name != "a blank made a tab") &&
                           (st.enc != encoding::xx ||
                            (name != "quoted-printable" && name != "HTML entities"));
      if (applies) {
        EXPECT_TRUE(ran.count(std::string(st.name) + "/" + d.name + "/a middle line"))
            << st.name << ", " << d.name;
      }
      last += static_cast<int>(ran.count(std::string(st.name) + "/" + d.name + "/the last line"));
    }
    EXPECT_GE(last, 2) << st.name;
  }
}

// The same damage in a file decoded with -NM: no output is made.
TEST(Damage, ADamagedLineFailsTheDecode) {
  for (const style &st : STYLES) {
    for (const damage_kind &d : DAMAGES) {
      if (st.enc == encoding::uu_space && !d.seen_in_space) continue;
      const char full = st.enc == encoding::xx ? 'h' : 'M';
      for (bool last : {false, true}) {
        SCOPED_TRACE(std::string(st.name) + ", " + d.name + (last ? ", last line" : ""));
        std::vector<std::string> lines = text_lines(encode_file(PAYLOAD, "out.bin", st.enc));
        auto bad = damage_one(lines, 10, full, last, d);
        if (!bad) continue;
        lines[bad->first] = bad->second;
        if (d.takes_next) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(bad->first) + 1);
        scratch_dir dir;
        dir.write("in.uue", join(lines));
        run_result r = run_quilta(dir, {"in.uue", "-NM"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, BANNER + st.prefix +
                             "Decoding in.uue --> out.bin..\n\n\rin.uue: Damaged data line\n");
        EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"in.uue", join(lines)}}));
      }
    }
  }
}

// Every line of text changed as a mailer or an archive changes it.
struct mangling {
  const char *name;
  std::function<std::string(const std::string &line)> apply;  // one line, with its end
};

const mangling MANGLINGS[] = {
    {"trailing spaces and tabs",
     [](const std::string &line) { return body_of(line) + " \t \r\n"; }},
    {"padded with spaces to 80 columns",
     [](const std::string &line) {
       std::string body = body_of(line);
       if (body.size() < 80) body += std::string(80 - body.size(), ' ');
       return body + "\r\n";
     }},
    {"CR CR LF line ends", [](const std::string &line) { return body_of(line) + "\r\r\n"; }},
    {"an empty line after every line",
     [](const std::string &line) { return body_of(line) + "\r\n\r\n"; }},
    {"LF line ends and an empty line after every line",
     [](const std::string &line) { return body_of(line) + "\n\n"; }},
};

std::string mangle(const std::string &text, const mangling &m) {
  std::string out;
  for (const std::string &line : text_lines(text)) out += m.apply(line);
  return out;
}

// A plain run on the pieces makes exactly the payload and removes them.
void expect_join_rebuilds(const std::vector<std::string> &pieces) {
  scratch_dir dir;
  dir.write_pieces(pieces);
  const run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("out.bin") && dir.read("out.bin") == PAYLOAD);
  EXPECT_FALSE(dir.exists(part_name(1)));
}

// The result of -NM on a file of these bytes, in a directory of its own,
// and the output it made ("<none>" for none).
run_result decode_alone(const std::string &file, std::string *output) {
  scratch_dir dir;
  dir.write("in.uue", file);
  const run_result r = run_quilta(dir, {"in.uue", "-NM"});
  *output = dir.exists("out.bin") ? dir.read("out.bin") : "<none>";
  return r;
}

TEST(Damage, WhatMailersDoToEveryLineStillRebuilds) {
  for (const style &st : STYLES) {
    for (const mangling &m : MANGLINGS) {
      SCOPED_TRACE(std::string(st.name) + ", " + m.name);
      std::vector<std::string> pieces = make_pieces(PAYLOAD, "out.bin", st.enc, 3);
      // An empty line and a signature behind each piece's data, joined into
      // temp.uue as its tail: mangled, the empty line is blanks alone.
      for (std::string &piece : pieces) {
        const std::size_t cut = piece.find("--- end of part");
        piece = mangle(piece.substr(0, cut) + "\r\n-- \r\nJoe\r\n" + piece.substr(cut), m);
      }
      expect_join_rebuilds(pieces);
      std::string nm_output;
      const run_result all = decode_alone(pieces[0] + pieces[1] + pieces[2], &nm_output);
      EXPECT_EQ(all.status, 0) << all.out;
      EXPECT_TRUE(nm_output == PAYLOAD);
      std::string output;
      const run_result r = decode_alone(mangle(encode_file(PAYLOAD, "out.bin", st.enc), m), &output);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(output == PAYLOAD);
    }
  }
}

// Pieces written line by line: headers, then the data lines of a range.
std::string piece_text(const std::vector<std::string> &headers,
                       const std::vector<std::string> &data, std::size_t from, std::size_t to,
                       const std::vector<std::string> &after = {}) {
  std::string out;
  for (const std::string &h : headers) out += h + "\r\n";
  for (std::size_t k = from; k < to; ++k) out += data[k];
  for (const std::string &a : after) out += a + "\r\n";
  return out;
}

// Text that looks like data, or like the end, around the data of real
// postings: each set rebuilds exactly, its pieces removed.
TEST(Damage, TextAroundTheDataIsNoData) {
  struct text_case {
    const char *what;
    encoding enc;
    std::vector<std::string> second_headers;  // in front of the second piece's data
    std::vector<std::string> first_tail;      // behind the first piece's data
    // The same lines in one file under -NM stand among the data: a line of
    // capitals beginning with M (uu), or a word beginning with h (xx), there
    // fails the safe way.
    bool nm_rebuilds = true;
  };
  const text_case cases[] = {
      {"a line of capitals beginning with M among the headers", encoding::uu_grave,
       {"", "MORE TO COME SOON", ""}, {}, false},
      {"a header in capitals with spaces for zero", encoding::uu_space,
       {"MIME-VERSION: 1.0", ""}, {}},
      {"a word beginning with h before xx data", encoding::xx, {"hello", "hi there", ""}, {}, false},
      {"lines beginning with end behind the data", encoding::uu_grave, {},
       {"end of part 1 of 2", "endorsed by the sender", "end of part 1"}},
      {"the same in xx", encoding::xx, {}, {"end of part 1 of 2", "endless thanks"}},
      {"a cut line, dashes and underscores", encoding::uu_grave, {},
       {"--- cut here ---", std::string(70, '-'), std::string(70, '_'), "-- ", "Joe"}},
  };
  for (const text_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> data = encode_data_lines(PAYLOAD, c.enc);
    const std::size_t half = data.size() / 2;
    std::vector<std::string> second = {"Subject: out.bin (2/2)"};
    second.insert(second.end(), c.second_headers.begin(), c.second_headers.end());
    std::vector<std::string> pieces = {
        piece_text({"Subject: out.bin (1/2)", "", "begin 644 out.bin"}, data, 0, half, c.first_tail),
        piece_text(second, data, half, data.size(), {"end"})};
    expect_join_rebuilds(pieces);
    std::string output;
    const run_result r = decode_alone(pieces[0] + pieces[1], &output);
    if (!c.nm_rebuilds) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("\rin.uue: Damaged data line\n"), std::string::npos) << r.out;
      EXPECT_EQ(output, "<none>");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(output == PAYLOAD);
  }
}

// A foreign article in place of a piece: no data line starts in a reply
// that holds a line of capitals beginning with M.
TEST(Damage, AForeignArticleInPlaceOfAPieceIsRefused) {
  std::vector<std::string> pieces = make_pieces(PAYLOAD, "out.bin", encoding::uu_grave, 3);
  pieces[1] = "From: someone@example.org\r\nSubject: Re: out.bin\r\n\r\nMORE TO COME SOON\r\n"
              "Thanks!\r\n";
  scratch_dir dir;
  dir.write_pieces(pieces);
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002.. \rPART.002: No encoded data found in segment\n");
  EXPECT_EQ(without_temp(dir.snapshot()), as_pieces(pieces));
}

// The encoding is that of the first line that fits as data, whatever text
// stands between the begin line and the data.
TEST(Damage, TextBehindTheBeginLineChoosesNoEncoding) {
  const struct {
    const char *text;
    encoding enc;
    const char *prefix;
  } cases[] = {{"bye", encoding::xx, "xx"}, {"hi there", encoding::uu_grave, "uu"},
               {"hello", encoding::uu_space, "uu"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string file = encode_file(PAYLOAD, "out.bin", c.enc);
    file.insert(file.find('\n') + 1, std::string(c.text) + "\r\n");
    scratch_dir dir;
    dir.write("in.uue", file);
    run_result r = run_quilta(dir, {"in.uue", "-NM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + c.prefix + "Decoding in.uue --> out.bin..\n\n");
    EXPECT_EQ(dir.read("out.bin"), PAYLOAD);

    scratch_dir pieces;
    pieces.write_pieces({file});
    r = run_quilta(pieces, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pieces.read("out.bin"), PAYLOAD);
  }
}

// A begin line without a mode names what follows its blanks, and never
// takes a byte of the next line.
TEST(Damage, ABeginLineWithoutAModeNamesWhatFollows) {
  const struct {
    const char *head;
    const char *output;
  } cases[] = {{"begin x.bin.gz\r\n", "x.bin.gz"},
               {"begin ab\r\n", "ab"},
               {"begin \r\nbegin 644 y.bin\r\n", "y.bin"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.head);
    std::string file = encode_file(PAYLOAD, "unused", encoding::uu_grave);
    file = c.head + file.substr(file.find('\n') + 1);
    scratch_dir dir;
    dir.write_pieces({file});
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{
                                  {"temp.uue", dir.read("temp.uue")}, {c.output, PAYLOAD}}));
  }
}

}  // namespace

namespace {

// A reflow that joins the begin line with the front of the first data line
// leaves the rest of that line between the begin line and the data, where
// encoders write nothing: the run fails instead of losing the line.
TEST(Damage, PartOfTheFirstDataLineBehindTheBeginLineFailsTheRun) {
  for (const style &st : STYLES) {
    SCOPED_TRACE(st.name);
    std::vector<std::string> lines = encode_data_lines(PAYLOAD, st.enc);
    const std::string first = body_of(lines[0]);
    std::string file = "begin 644 out.bin " + first.substr(0, 20) + "\r\n" + first.substr(20) + "\r\n";
    for (std::size_t k = 1; k < lines.size(); ++k) file += lines[k];
    file += "end\r\n";
    scratch_dir dir;
    dir.write_pieces({file});
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001.. \rPART.001: Damaged data line\n");
    EXPECT_EQ(without_temp(dir.snapshot()), as_pieces({file}));
  }
}

// Begin lines as the locator reads them, in a later piece too.
TEST(Damage, BeginLinesWithoutAModeOrWithATab) {
  const std::string data = join(encode_data_lines(PAYLOAD, encoding::uu_grave));
  // Another file's piece saved among these: its begin line has no mode.
  {
    const std::vector<std::string> lines = encode_data_lines(PAYLOAD, encoding::uu_grave);
    std::vector<std::string> pieces = {"begin 644 out.bin\r\n" + join({lines[0], lines[1]}),
                                       "begin other.bin\r\n" + data + "end\r\n"};
    scratch_dir dir;
    dir.write_pieces(pieces);
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002.. \rPART.002: Part out of order or missing\n");
    EXPECT_EQ(without_temp(dir.snapshot()), as_pieces(pieces));
  }
  // A tab after the mode ends it as a space does.
  {
    scratch_dir dir;
    dir.write_pieces({"begin 644\tx.bin\r\n" + data + "end\r\n"});
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.exists("x.bin") && dir.read("x.bin") == PAYLOAD);
  }
}

// A separator of dashes after a piece's data, and a last piece that holds
// only the zero-length line and the end line: no damage.
TEST(Damage, ASeparatorBeforeALastPieceOfTheZeroLineAloneRebuilds) {
  const std::string payload = random_payload(45 * 20, 5);
  const std::vector<std::string> lines = encode_data_lines(payload, encoding::uu_grave);
  std::string first = "begin 644 out.bin\r\n", second = "Subject: x\r\n\r\n";
  for (std::size_t k = 0; k < 10; ++k) first += lines[k];
  for (std::size_t k = 10; k < 20; ++k) second += lines[k];
  second += "\r\n----------\r\n";
  const std::string third = "Subject: y\r\n\r\n" + lines[20] + "end\r\n";
  scratch_dir dir;
  dir.write_pieces({first, second, third});
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("out.bin") && dir.read("out.bin") == payload);
}

}  // namespace

namespace {

// A text file's uu shows no grave accent before its zero-length line: a line
// of it cut short is still found, by that accent.
TEST(Damage, ACutLineInATextFileIsFoundByTheZeroLinesAccent) {
  std::string text;
  for (int k = 0; k < 80; ++k) text += "The quick brown fox jumps over the lazy dog.\n";
  std::vector<std::string> lines = text_lines(encode_file(text, "out.txt", encoding::uu_grave));
  ASSERT_EQ(lines[3].find('`'), std::string::npos);
  lines[3] = lines[3].substr(0, 35) + "\r\n";
  const std::string file = join(lines);
  scratch_dir dir;
  dir.write_pieces({file});
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "PART.001.. \rPART.001: Damaged data line\n");
  EXPECT_EQ(without_temp(dir.snapshot()), as_pieces({file}));
  std::string output;
  r = decode_alone(file, &output);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(output, "<none>");
}

// In uu written with spaces whose trailing spaces a mailer took away, a
// full line may be shaped like a mail header by chance. Among the data it is
// data: the set rebuilds. A grave accent after it shows it was damaged
// instead: the join fails as the decode would, before a piece is deleted.
TEST(Damage, AStrippedLineShapedLikeAHeaderIsData) {
  // No other line loses a space: each line's last byte has its low bits set.
  std::string payload = PAYLOAD;
  for (std::size_t k = 44; k < payload.size(); k += 45) payload[k] = static_cast<char>(payload[k] | 1);
  const std::string shaped = uu_line_bytes("X: B" + std::string(53, 'A') + "   ");
  payload = payload.substr(0, 45 * 15) + shaped + payload.substr(45 * 15);
  std::vector<std::string> pieces = make_pieces(payload, "out.bin", encoding::uu_space, 3);
  for (std::string &piece : pieces) piece = strip_trailing_spaces(piece);
  ASSERT_NE(pieces[1].find("\r\nMX: BAAA"), std::string::npos);
  {
    scratch_dir dir;
    dir.write_pieces(pieces);
    const run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.exists("out.bin") && dir.read("out.bin") == payload);
  }
  std::string output;
  EXPECT_EQ(decode_alone(pieces[0] + pieces[1] + pieces[2], &output).status, 0);
  EXPECT_TRUE(output == payload);

  // The full lines behind it are copied in bulk; a grave accent in the next.
  std::vector<std::string> lines = text_lines(pieces[1]);
  std::size_t at = 0;
  while (lines[at].rfind("MX: BAAA", 0) != 0) ++at;
  ASSERT_EQ(lines[at + 1].size(), 63u);
  lines[at + 1][9] = '`';
  pieces[1] = join(lines);
  for (const char *args : {"", "-ND"}) {
    SCOPED_TRACE(args);
    scratch_dir dir;
    dir.write_pieces(pieces);
    const run_result r = run_quilta(dir, *args ? std::vector<std::string>{args} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001..  done\nPART.002.. \rPART.002: Damaged data line\n");
    EXPECT_EQ(without_temp(dir.snapshot()), as_pieces(pieces));
  }
}

}  // namespace
