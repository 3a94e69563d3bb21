// The fast uu and xx decoders, on every vector path this processor runs,
// held to uu_decode_ref and xx_decode_ref: clean and damaged streams, fills
// cut at odd places, failing and short reads and writes. Every run must end
// with the same status, the same output file, and the same reads and writes
// in the same order with the same sizes; following the part marks of the
// articles in a stream, the same verdict on their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/io_fixture.h"
#include "support/run.h"

namespace {

using decoder =
    std::function<void(line_reader &, output_buffer &, std::int16_t *, article_order *)>;

struct outcome {
  int status;
  std::string output;
  std::vector<std::tuple<int, int, int>> io;  // (op, handle, count) of each read and write
  bool in_order = true;                       // the verdict of the marks, when followed
  bool operator==(const outcome &) const = default;
};

struct named_decoder {
  std::string name;
  decoder run;
};

// The decoders under test for an encoding, on each path this processor has,
// the scalar one among them.
std::vector<named_decoder> fast_decoders(encoding enc) {
  std::vector<named_decoder> all;
  for (vector_path path : runnable_vector_paths()) {
    std::string name = vector_path_name(path);
    if (enc == encoding::xx)
      all.push_back({"xx " + name, [path](auto &in, auto &out, auto st, auto marks) {
                       xx_decode_via(path, in, out, st, marks);
                     }});
    else
      all.push_back({"uu " + name, [path](auto &in, auto &out, auto st, auto marks) {
                       uu_decode_via(path, in, out, st, marks);
                     }});
  }
  return all;
}

decoder reference(encoding enc) {
  return enc == encoding::xx ? xx_decode_ref_marked : uu_decode_ref_marked;
}

class DecodersDiff : public io_test {
 protected:
  outcome run(const decoder &decode, const std::string &plan, bool follow_marks) {
    fault_clear();
    EXPECT_TRUE(fault_parse(plan.c_str())) << plan;
    std::int16_t in = file_open(dir().file("in").c_str());
    std::int16_t out = file_create(dir().file("out").c_str());
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    fault_log_start();
    std::int16_t status = -1;
    article_order order;
    reader.start(in);
    writer.start(out);
    decode(reader, writer, &status, follow_marks ? &order : nullptr);
    outcome o{status, "", {}, order.in_order()};
    for (const fault_log_entry &e : fault_log())
      if (e.op == FOP_READ || e.op == FOP_WRITE) o.io.emplace_back(e.op, e.handle, e.count);
    fault_clear();
    file_close(in);
    // Committed, not closed: a closed new file would be removed, and the
    // bytes a failed decode wrote are part of what is compared.
    EXPECT_EQ(file_commit(out, false), 0);
    o.output = dir().read("out");
    return o;
  }

  // Runs every fast decoder and the reference on stream under every plan,
  // following the articles' marks or not; returns the reference's outcome
  // without a plan.
  outcome compare(const std::string &stream, encoding enc, const std::vector<std::string> &plans,
                  bool follow_marks = false) {
    dir().write("in", stream);
    outcome plain{};
    for (const std::string &plan : plans) {
      SCOPED_TRACE("plan '" + plan + "'");
      const outcome want = run(reference(enc), plan, follow_marks);
      if (plan.empty()) plain = want;
      for (const named_decoder &d : fast_decoders(enc)) {
        SCOPED_TRACE(d.name);
        const outcome got = run(d.run, plan, follow_marks);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.in_order, want.in_order);
        EXPECT_EQ(got.output.size(), want.output.size());
        EXPECT_TRUE(got.output == want.output) << "output differs";
        EXPECT_EQ(got.io, want.io);
      }
    }
    return plain;
  }

};

std::string joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) all += line;
  return all;
}

// The text with every CR LF made an LF alone, as an article saved on Unix
// has its lines.
std::string lf_ends(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

const std::vector<std::string> FAULT_PLANS = {
    "",          "read:1:short=1", "read:1:short=4000", "read:2:short=24000", "read:3:30",
    "write:1:29", "write:2:short=100", "write:1:29:persist"};

constexpr encoding ENCODINGS[] = {encoding::uu_grave, encoding::uu_space, encoding::xx};

// Clean data of every length that matters (a last line of 1 or 2 bytes, a
// whole number of lines, several fills and marks) decodes to the payload
// itself, so the reference is right before it is the measure.
TEST_F(DecodersDiff, CleanStreamsGiveThePayload) {
  for (const bool lf : {false, true}) {
    for (encoding enc : ENCODINGS) {
      for (std::size_t len : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 1000u, 24575u, 100000u}) {
        SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(enc)) + ", payload " +
                     std::to_string(len) + (lf ? ", LF" : ", CR LF"));
        const std::string payload = random_payload(len, static_cast<unsigned>(len));
        const std::string stream = joined(encode_data_lines(payload, enc)) + "end\r\n";
        const outcome o = compare(lf ? lf_ends(stream) : stream, enc, FAULT_PLANS);
        EXPECT_EQ(o.status, DECODE_DONE);
        EXPECT_TRUE(o.output == payload);
      }
    }
  }
}

// Lines that stand around the data in postings, some of them shaped like
// data lines.
const char *const NOISE[] = {
    "-- \r\n",
    "Joe Bloggs\r\n",
    "END -- CUT HERE -- cut here\r\n",
    "BEGIN -- CUT HERE -- CUT HERE\r\n",
    "========================================\r\n",
    "----------------------\r\n",
    "________________________________________________________________________\r\n",
    "Subject: OUT.BIN (2/3)\r\n",
    " \t\r\n",
    "\t\r\n",
    "1MK7X\r\n",
    "#86\r\n",
};

// One damaged line: the ways a line can differ from what an encoder writes.
std::string damage(std::string line, std::mt19937 &gen) {
  static const char odd[] = "\r\n\x00 `+-Mhaz{\x7f\x80\x8d\xe8\xff";
  std::uniform_int_distribution<int> kind(0, 15), any(0, sizeof odd - 2), byte(0, 255);
  const auto pos = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n == 0 ? 0 : n - 1)(gen);
  };
  switch (kind(gen)) {
    case 0:  // another count character, of any byte value
      line[0] = static_cast<char>(byte(gen));
      break;
    case 1:  // an odd character among the data, a CR or an LF among them
      line[pos(line.size() - 2)] = odd[any(gen)];
      break;
    case 2:  // fewer characters than the count asks for
      line.erase(line.size() - 2 - pos(line.size() - 2), pos(line.size() - 2) + 1);
      break;
    case 3:  // more characters, up to far more than a line buffer holds
      line.insert(pos(line.size()), std::string(pos(200) + 1, 'Q'));
      break;
    case 4:  // a CR alone, or an LF alone, at the end
      line.erase(line.size() - (pos(2) + 1), 1);
      break;
    case 5:
      line = "\r\n";
      break;
    case 6:
      line = pos(2) ? "`\r\n" : pos(2) ? "+\r\n" : " \r\n";
      break;
    case 7:
      line = pos(2) ? "end\r\n" : "endless text\r\n";
      break;
    case 8:  // 'e' as a count character, in front of ordinary characters
      line[0] = 'e';
      break;
    case 9:  // an end line that goes on like a data line
      line.replace(0, 3, "end");
      break;
    case 10:  // a lower-case letter or a high byte, values that six bits do not hold
      line[1 + pos(line.size() - 3)] = static_cast<char>(pos(2) ? 'a' + pos(26) : 128 + pos(128));
      break;
    case 11:  // a line of its own in front
      line = std::string(1, odd[any(gen)]) + "junk\r\n" + line;
      break;
    case 12:  // blanks at the end, as a mailer adds them
      line.insert(line.size() - 2, pos(2) ? " \t " : " ");
      break;
    case 13:  // a checksum character, or two
      line.insert(line.size() - 2, pos(2) ? "!" : "!!");
      break;
    case 14:  // the spaces at the end dropped, as a mailer drops them
      while (line.size() > 3 && line[line.size() - 3] == ' ') line.erase(line.size() - 3, 1);
      {
        const std::size_t n = std::min<std::size_t>(pos(3), line.size() - 3);
        line.erase(line.size() - 2 - n, n);
      }
      break;
    default:  // text around the data in front of the line
      line = NOISE[pos(std::size(NOISE))] + line;
      break;
  }
  return line;
}

TEST_F(DecodersDiff, DamagedStreamsMatchTheReference) {
  for (encoding enc : ENCODINGS) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(enc)) + ", seed " +
                   std::to_string(seed));
      std::mt19937 gen(seed);
      std::vector<std::string> lines =
          encode_data_lines(random_payload(40000 + seed * 997, seed), enc);
      lines.pop_back();  // no zero-length line: damage puts some in
      std::uniform_int_distribution<int> percent(0, 99);
      const int rate = seed % 2 ? 2 : 20;
      for (std::string &line : lines)
        if (percent(gen) < rate) line = damage(line, gen);
      std::string stream = joined(lines);
      // Some streams end with a bare "end", some with nothing at all.
      if (seed % 3 == 0) stream += "end";
      else if (seed % 3 == 1) stream += "`\r\nend\r\n";
      compare(stream, enc, FAULT_PLANS);
    }
  }
}

// Articles one after the other, each behind a Subject that marks it in one
// of several ways (folded, or not at all), with text and damaged lines among
// the data, in order and shuffled: the fast decoders hear of the same lines
// as the reference, and come to the same verdict on the order.
TEST_F(DecodersDiff, MarkedArticlesMatchTheReference) {
  const auto subject = [](std::size_t k, unsigned form) {
    const std::string n = std::to_string(k + 1);
    switch (form % 4) {
      case 0: return "Subject: OUT.BIN (" + n + "/6)\r\n";
      case 1: return "Subject: a long name for OUT.BIN\r\n\t[" + n + " of 6]\r\n";
      case 2: return "Subject: OUT.BIN - part " + n + "/6\r\n";
      default: return std::string("Subject: Re: OUT.BIN\r\n");
    }
  };
  int verdicts[2] = {0, 0};
  for (encoding enc : ENCODINGS) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(enc)) + ", seed " +
                   std::to_string(seed));
      std::mt19937 gen(seed);
      std::vector<std::string> lines =
          encode_data_lines(random_payload(9000 + seed * 45, seed), enc);
      std::vector<std::string> articles(6);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string line = lines[k];
        if (seed % 2 == 0 && gen() % 50 == 0) line = damage(line, gen);
        articles[std::min<std::size_t>(k * 6 / lines.size(), 5)] += line;
      }
      std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
      if (seed % 3 != 1) std::shuffle(order.begin(), order.end(), gen);
      // Seeds 1 and 4 mark every article alike; the others mix the forms.
      std::string stream;
      for (std::size_t k : order) {
        // The noise's own Subject line would be another article's.
        std::string noise = NOISE[gen() % std::size(NOISE)];
        if (noise.rfind("Subject:", 0) == 0) noise = "Lines: 120\r\n";
        stream += "From: sender@example.org\r\n" +
                  subject(k, seed % 3 == 1 ? seed / 3 : static_cast<unsigned>(gen())) + "\r\n" +
                  noise + articles[k];
      }
      const outcome o =
          compare(stream + "end\r\n", enc, {"", "read:1:short=100", "read:2:short=3"}, true);
      ++verdicts[o.in_order];
    }
  }
  // Both verdicts were reached.
  EXPECT_GT(verdicts[0], 0);
  EXPECT_GT(verdicts[1], 0);
}

// Lines that are common but for one byte, among ones that are: each must
// leave the fast loop exactly there and be read in full.
TEST_F(DecodersDiff, NearlyCommonLines) {
  const std::string full_uu = "M" + std::string(60, '!') + "\r\n";
  const std::string full_xx = "h" + std::string(60, 'z') + "\r\n";
  struct row {
    const char *name;
    std::string uu, xx;  // stands among full lines
  };
  const std::string groups_60 = std::string(60, '!'), groups_xx = std::string(60, 'z');
  const row rows[] = {
      {"CR one place early", "M" + std::string(59, '!') + "\r\r\n", "h" + std::string(59, 'z') + "\r\r\n"},
      {"CR one place late", "M" + groups_60 + "!\r\n", "h" + groups_xx + "z\r\n"},
      {"CR in the first group", "M!\r" + std::string(57, '!') + "\r\n", "hz\r" + std::string(57, 'z') + "\r\n"},
      {"no LF", "M" + groups_60 + "\r", "h" + groups_xx + "\r"},
      {"93 bytes, 31 groups", "}" + std::string(124, '!') + "\r\n", "zz\r\n"},
      {"95 bytes, cut short by the line buffer", "\x7f" + std::string(128, '!') + "\r\n", "zz\r\n"},
      {"grave accents", "M" + std::string(60, '`') + "\r\n", "h" + std::string(60, '+') + "\r\n"},
      {"a character six bits do not hold", "M" + std::string(30, '!') + "q" + std::string(29, '!') + "\r\n",
       "h" + std::string(30, 'z') + "\xfa" + std::string(29, 'z') + "\r\n"},
      // An end line of exactly the length of a data line whose count is 'e'.
      {"end line shaped as data", "end" + std::string(90, '!') + "\r\n", "end" + std::string(54, 'z') + "\r\n"},
      {"short line", "&" + std::string(8, '!') + "\r\n", "6" + std::string(8, 'z') + "\r\n"},
      {"a blank at the end", "M" + std::string(59, '!') + " \r\n", "h" + std::string(59, 'z') + " \r\n"},
      {"a checksum character", "M" + groups_60 + "!\r\n", "h" + groups_xx + "z\r\n"},
      {"a count above a full line's", "N" + std::string(60, '!') + "\r\n", "i" + std::string(60, 'z') + "\r\n"},
      {"48 bytes, a blank at the end", "P" + std::string(63, '!') + " \r\n", "k" + std::string(63, 'z') + " \r\n"},
      {"a high byte as count", "\xCD" + groups_60 + "\r\n", "\xE8" + groups_xx + "\r\n"},
      {"a separator shaped as data", std::string(40, '=') + "\r\n", "-" + std::string(2, '-') + "\r\n"},
      {"an LF alone at the end", "M" + groups_60 + "\n", "h" + groups_xx + "\n"},
      {"a CR LF at the end", "M" + groups_60 + "\r\n", "h" + groups_xx + "\r\n"},
      {"an empty line behind", "M" + groups_60 + "\r\n\r\n", "h" + groups_xx + "\r\n\r\n"},
      {"an LF one place early, an LF behind", "M" + std::string(59, '!') + "\n\n",
       "h" + std::string(59, 'z') + "\n\n"},
      {"an LF and a CR", "M" + groups_60 + "\n\r", "h" + groups_xx + "\n\r"},
  };
  // The lines around them end in CR LF, or (as most saved articles have
  // them) in LF alone; the rows stand as they are written.
  for (const bool lf : {false, true}) {
    for (encoding enc : {encoding::uu_grave, encoding::xx}) {
      for (const row &r : rows) {
        SCOPED_TRACE(std::string(enc == encoding::xx ? "xx: " : "uu: ") + r.name +
                     (lf ? ", among LF lines" : ""));
        const std::string full = enc == encoding::xx ? full_xx : full_uu;
        const std::string around = lf ? lf_ends(full) : full;
        std::string stream;
        for (int k = 0; k < 700; ++k) {
          stream += around;
          if (k % 97 == 5) stream += enc == encoding::xx ? r.xx : r.uu;
        }
        const std::string tail = enc == encoding::xx ? "+\r\nend\r\n" : "`\r\nend\r\n";
        compare(stream + (lf ? lf_ends(tail) : tail), enc,
                {"", "read:1:short=61", "read:1:short=62", "write:2:29"});
      }
    }
  }
}

// Space-style uu in which a grave accent turns up: from that line on, a line
// that ends in a space, or lost its trailing spaces, is short of its count
// and no data. Each run also holds the place where the common-line loops
// stop looking for accents.
TEST_F(DecodersDiff, AGraveAccentTurnsShortLinesAway) {
  const std::string payload = random_payload(45 * 800, 5);
  std::vector<std::string> lines = encode_data_lines(payload, encoding::uu_space);
  for (std::size_t k = 0; k + 2 < lines.size(); ++k) {
    std::string &line = lines[k];
    if (k % 3 == 0) line[line.size() - 3] = ' ';
    if (k % 7 == 0) line.erase(line.size() - 4, 2);
  }
  for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{390}, std::size_t{700}}) {
    SCOPED_TRACE("accent in line " + std::to_string(at));
    std::vector<std::string> with_accent = lines;
    with_accent[at][5] = '`';
    const std::string stream = joined(with_accent) + "end\r\n";
    compare(stream, encoding::uu_space, {"", "read:1:short=7000"});
    compare(lf_ends(stream), encoding::uu_space, {"", "read:1:short=7000"});
  }
}

// Stripped space-style uu in which full lines are shaped like mail headers
// by chance ("MX: B..." once its trailing spaces are gone). Among the data
// such a line is data when data follow it; behind it here: a full line, a
// short last line, another such line, the zero-length line (a blank that
// the mailer left), a line with a grave accent, the end of the input.
TEST_F(DecodersDiff, StrippedLinesShapedLikeHeaders) {
  const std::string shaped = uu_line_bytes("X: B" + std::string(53, 'A') + "   ");
  const std::string shaped2 = uu_line_bytes("MM-9: Z" + std::string(50, '0') + "   ");
  const std::string body = random_payload(45 * 40, 3);
  struct row {
    const char *name;
    std::string payload;
  } rows[] = {
      {"full lines behind", body.substr(0, 900) + shaped + body.substr(900)},
      {"a short last line behind", body + shaped + "xyz"},
      {"two in a row", body.substr(0, 450) + shaped + shaped2 + body.substr(450)},
      {"first after the data begin", body.substr(0, 45) + shaped + body.substr(45)},
      {"the last full line, the zero-length line behind", body + shaped},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string stream =
        strip_trailing_spaces(joined(encode_data_lines(r.payload, encoding::uu_space))) +
        "end\r\n";
    ASSERT_NE(stream.find("MX: BAAA"), std::string::npos);
    const outcome o = compare(stream, encoding::uu_space, {"", "read:1:short=963", "read:2:30"});
    EXPECT_EQ(o.status, DECODE_DONE);
    EXPECT_TRUE(o.output == r.payload);
    compare(lf_ends(stream), encoding::uu_space, {""});
  }
  // The last full line, its zero-length line stripped to nothing and empty
  // lines put in: the end line behind them shows that it was data.
  const std::string last = body + shaped;
  std::string stream =
      strip_trailing_spaces(joined(encode_data_lines(last, encoding::uu_space))) + "end\r\n";
  ASSERT_NE(stream.find("\r\n \r\nend"), std::string::npos);
  stream.replace(stream.find("\r\n \r\nend"), 9, "\r\n\r\n\r\nend");
  const outcome o = compare(stream, encoding::uu_space, {"", "read:2:30"}, true);
  EXPECT_EQ(o.status, DECODE_DONE);
  EXPECT_TRUE(o.output == last);
  // Empty lines and more data behind it: text, as a header in front of a body.
  stream.replace(stream.find("\r\n\r\nend"), 7, "\r\nM" + std::string(60, '!') + "\r\nend");
  EXPECT_TRUE(compare(stream, encoding::uu_space, {""}, true).output != last);
  // A line with a grave accent behind one: it was no line a mailer
  // stripped, but a damaged one.
  std::vector<std::string> lines =
      encode_data_lines(body.substr(0, 450) + shaped + body.substr(450), encoding::uu_space);
  lines[10].erase(lines[10].size() - 5, 3);
  lines[11][7] = '`';
  EXPECT_EQ(compare(joined(lines) + "end\r\n", encoding::uu_space, {""}).status, DECODE_DAMAGED);
  // Cut off behind it: the end of the input decides nothing more.
  lines.resize(11);
  compare(joined(lines), encoding::uu_space, {"", "read:1:short=700"});
}

// The last fill ends in the CR of a line, where the fill before it held an
// LF: that stale LF must not be taken for the line's own.
TEST_F(DecodersDiff, LastFillEndsInACr) {
  for (encoding enc : {encoding::uu_grave, encoding::xx}) {
    SCOPED_TRACE(enc == encoding::xx ? "xx" : "uu");
    const char count = enc == encoding::xx ? 'h' : 'M';
    const std::string full = count + std::string(60, 'A') + "\r\n";
    // 69 bytes: 24576 is 6 more than a multiple of the full line's 63, so
    // this line in front puts the first fill's end at a line's end.
    const std::string long_line = "-" + std::string(66, '~') + "\r\n";
    std::string first = long_line;
    while (first.size() < static_cast<std::size_t>(IO_BUF_SIZE)) first += full;
    ASSERT_EQ(first.size(), static_cast<std::size_t>(IO_BUF_SIZE));
    std::string second = long_line;
    for (int k = 0; k < 10; ++k) second += full;
    second += count + std::string(60, 'A') + "\r";
    ASSERT_EQ(first[second.size()], '\n');
    const outcome o = compare(first + second, enc, {""});
    EXPECT_EQ(o.status, DECODE_INPUT_FAILED);
  }
}

}  // namespace
