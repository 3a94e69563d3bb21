// The fast base64 decoder, on every vector path this processor runs, held
// to base64_decode_ref: clean and damaged streams, lines of every length
// encoders write, fills cut at odd places, failing and short reads and
// writes. Every run must end with the same status, the same output file,
// the same reads and writes in the same order with the same sizes, and the
// reader where the plain form leaves it;
// following the part marks of the articles in a stream, the same verdict on
// their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decode/base64_decode.h"
#include "format/base64_line.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/io_fixture.h"

namespace {

using decoder =
    std::function<void(line_reader &, output_buffer &, std::int16_t *, article_order *)>;

struct outcome {
  int status;
  std::string output;
  std::vector<std::tuple<int, int, int>> io;  // (op, handle, count) of each read and write
  bool in_order = true;                       // the verdict of the marks, when followed
  std::tuple<int, int, int> counters;         // in_pos, in_avail, out_len on return
};

// The base64 lines of payload, line_chars characters each (a multiple of
// four), the last one shorter and padded as encoders pad it, then "====";
// each line ended by eol.
std::vector<std::string> base64_lines(const std::string &payload, int line_chars,
                                      const std::string &eol) {
  std::string all;
  for (std::size_t at = 0; at < payload.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, payload.size() - at);
    unsigned v = static_cast<unsigned char>(payload[at]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(payload[at + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(payload[at + 2]);
    for (std::size_t i = 0; i < 4; ++i)
      all += i <= n ? base64_alphabet[(v >> (18 - 6 * i)) & 63] : '=';
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(line_chars))
    lines.push_back(all.substr(at, static_cast<std::size_t>(line_chars)) + eol);
  lines.push_back("====" + eol);
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) all += line;
  return all;
}

class Base64Diff : public io_test {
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
    outcome o{status, "", {}, order.in_order(), {reader.in_pos, reader.in_avail, writer.out_len}};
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

  // Runs the decoder on every path and the reference on stream under every
  // plan; returns the reference's outcome without a plan.
  outcome compare(const std::string &stream, const std::vector<std::string> &plans,
                  bool follow_marks = false) {
    dir().write("in", stream);
    outcome plain{};
    for (const std::string &plan : plans) {
      SCOPED_TRACE("plan '" + plan + "'");
      const outcome want = run(base64_decode_ref_marked, plan, follow_marks);
      if (plan.empty()) plain = want;
      for (vector_path path : base64_vector_paths()) {
        SCOPED_TRACE(vector_path_name(path));
        const outcome got = run(
            [path](line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks) { base64_decode_via(path, in, out, status, marks); },
            plan, follow_marks);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.in_order, want.in_order);
        EXPECT_EQ(got.output.size(), want.output.size());
        EXPECT_TRUE(got.output == want.output) << "output differs";
        EXPECT_EQ(got.io, want.io);
        EXPECT_EQ(got.counters, want.counters);
      }
    }
    return plain;
  }
};

const std::vector<std::string> FAULT_PLANS = {
    "",           "read:1:short=1",    "read:1:short=4000", "read:2:short=24000", "read:3:30",
    "write:1:29", "write:2:short=100", "write:1:29:persist"};

// Clean data of every length that matters, in lines of every length an
// encoder writes (and short ones, which the AVX2 loop leaves to the line
// loop), with either line end: each decodes to the payload itself, so the
// reference is right before it is the measure.
TEST_F(Base64Diff, CleanStreamsGiveThePayload) {
  for (int line_chars : {60, 76, 64, 32, 16, 4}) {
    for (const char *eol : {"\n", "\r\n"}) {
      for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 44u, 45u, 46u, 1000u, 24575u, 100000u}) {
        SCOPED_TRACE(std::to_string(line_chars) + " characters a line, " +
                     (eol[0] == '\r' ? "CR LF, " : "LF, ") + std::to_string(len) + " bytes");
        const std::string payload = random_payload(len, static_cast<unsigned>(len));
        const bool big = len > 1000;
        const outcome o = compare(joined(base64_lines(payload, line_chars, eol)),
                                  big || line_chars == 60 ? FAULT_PLANS
                                                          : std::vector<std::string>{""});
        EXPECT_EQ(o.status, DECODE_DONE);
        EXPECT_TRUE(o.output == payload);
      }
    }
  }
}

// Lines that stand around the data in postings and mailboxes.
const char *const NOISE[] = {
    "-- \r\n",     "Joe Bloggs\r\n", "John\r\n",      "From: x@example.org\r\n",
    "\r\n",        " \t\r\n",        "====\r\n",      "==\r\n",
    "QUJD\r\n",    "QQ==\r\n",       "begin-base64 644 x\r\n",
};

// One damaged line: the ways a line can differ from what an encoder writes.
std::string damage(std::string line, std::mt19937 &gen) {
  static const char odd[] = "\r\n\x00 =\t.-_:*+/AZaz09\x7f\x80\xc3\xff";
  std::uniform_int_distribution<int> kind(0, 11), any(0, sizeof odd - 2);
  const auto pos = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n == 0 ? 0 : n - 1)(gen);
  };
  const std::size_t text = line.size() - (line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1);
  switch (kind(gen)) {
    case 0:  // an odd character among the data, a CR or an LF among them
      line[pos(text)] = odd[any(gen)];
      break;
    case 1:  // cut short, to whole groups or inside one
      line.erase(pos(text), text - pos(text));
      if (line.empty() || (line.back() != '\n' && line.back() != '\r')) line += "\r\n";
      break;
    case 2:  // more characters, up to far more than a line buffer holds
      line.insert(pos(text), std::string(pos(300) + 1, "QUJD="[pos(5)]));
      break;
    case 3:  // the line end changed: LF alone, CR alone, none
      line.erase(text, 1 + pos(2));
      break;
    case 4:  // padding where it may not stand
      line.replace(pos(text), 2, "==");
      break;
    case 5:  // made two lines
      line.insert(pos(text), "\r\n");
      break;
    case 6:  // blanks at the end, as a mailer adds them
      line.insert(text, pos(2) ? " \t " : " ");
      break;
    case 7:  // an empty line behind it
      line += "\r\n";
      break;
    case 8:  // the line lost
      line.clear();
      break;
    default:  // text around the data in front of the line
      line = NOISE[pos(std::size(NOISE))] + line;
      break;
  }
  return line;
}

TEST_F(Base64Diff, DamagedStreamsMatchTheReference) {
  int statuses[5] = {};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> lines = base64_lines(random_payload(30000 + seed * 997, seed),
                                                  seed % 3 ? 60 : 76, seed % 2 ? "\r\n" : "\n");
    std::uniform_int_distribution<int> percent(0, 999);
    // From one damaged line in a thousand, which the fast loop runs up to,
    // to one in ten.
    const int rate = seed % 4 == 0 ? 100 : seed % 4 == 1 ? 1 : 10;
    for (std::string &line : lines)
      if (percent(gen) < rate) line = damage(line, gen);
    const outcome o = compare(joined(lines), seed % 3 == 0 ? FAULT_PLANS
                                                           : std::vector<std::string>{"", "read:1:short=7"});
    ++statuses[o.status];
  }
  // Damage failed some runs, and others got through.
  EXPECT_GT(statuses[DECODE_DAMAGED], 0);
  EXPECT_GT(statuses[DECODE_DONE], 0);
}

// Articles one after the other, each behind headers whose Subject marks it
// (or not at all), in order and shuffled: the fast decoder hears of the same
// lines as the reference, and comes to the same verdict on the order.
TEST_F(Base64Diff, MarkedArticlesMatchTheReference) {
  int verdicts[2] = {0, 0};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::vector<std::string> lines =
        base64_lines(random_payload(9000 + seed * 45, seed), 60, "\r\n");
    std::vector<std::string> articles(4);
    for (std::size_t k = 0; k < lines.size(); ++k)
      articles[std::min<std::size_t>(k * 4 / lines.size(), 3)] += lines[k];
    std::vector<std::size_t> order = {0, 1, 2, 3};
    if (seed % 3 != 1) std::shuffle(order.begin(), order.end(), gen);
    std::string stream;
    for (std::size_t k : order) {
      stream += "From: sender@example.org\r\n";
      if (seed != 5 || k != 2) stream += "Subject: x.bin (" + std::to_string(k + 1) + "/4)\r\n";
      stream += "\r\n" + articles[k] + "\r\n-- \r\nJoe\r\n\r\n";
    }
    const outcome o = compare(stream, {"", "read:1:short=100", "read:2:short=3"}, true);
    ++verdicts[o.in_order];
  }
  EXPECT_GT(verdicts[0], 0);
  EXPECT_GT(verdicts[1], 0);
}

// Lines that are plain but for one byte, among ones that are, at every
// place of the line: each must leave the fast loop exactly there and be
// read in full. Fills cut at odd places put them at a fill's end too.
TEST_F(Base64Diff, NearlyPlainLines) {
  const std::string plain = std::string(56, 'w') + "+/09";
  const std::string odd = "=.\r\n \t\x80-";
  std::mt19937 gen(3);
  for (const char *eol : {"\n", "\r\n"}) {
    std::string stream;
    for (int k = 0; k < 2000; ++k) {
      stream += plain + eol;
      if (k % 37 == 5) {
        std::string line = plain;
        line[gen() % line.size()] = odd[gen() % odd.size()];
        stream += line + eol;
      }
      if (k % 101 == 7) stream += plain + (gen() % 2 ? " " : "w") + eol;
      if (k % 103 == 9) stream += plain + "\r";
    }
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    compare(stream + "====" + eol, {"", "read:1:short=61", "read:1:short=62,read:2:short=63",
                                    "write:2:29"});
  }
}

// An empty line among the data, then lines the fast loop takes, then a
// word right behind them: the loop's lines count as the data the word
// stands next to, as the plain decoder judges them one by one.
TEST_F(Base64Diff, AWordRightBehindLinesTheLoopTook) {
  const std::string line = std::string(56, 'Q') + "+/09\r\n";
  std::string stream;
  for (int k = 0; k < 5; ++k) stream += line;
  stream += "\r\n";
  // All in the first fill, so that no line between is read one at a time.
  for (int k = 0; k < 100; ++k) stream += line;
  const outcome o = compare(stream + "John\r\n-- \r\n" + line + "====\r\n", {""});
  EXPECT_EQ(o.status, DECODE_DAMAGED);
}

// The last fill ends in the CR of a plain line: the LF that the fill before
// held at that place, still in in_buf behind it, must not be taken for its
// own.
TEST_F(Base64Diff, LastFillEndsInACr) {
  const std::string text(60, 'Q');
  // 24 LFs (dropped in front of the first line) and 396 lines of 62 bytes
  // fill the first fill exactly; behind 38 lines of 61 bytes the second
  // fill's last CR stands where the first fill held the LF of a line.
  std::string first(24, '\n');
  for (int k = 0; k < 396; ++k) first += text + "\r\n";
  ASSERT_EQ(first.size(), static_cast<std::size_t>(IO_BUF_SIZE));
  std::string second;
  for (int k = 0; k < 38; ++k) second += text + "\n";
  second += text + "\r";
  ASSERT_EQ(first[second.size()], '\n');
  EXPECT_EQ(compare(first + second, {""}).status, DECODE_NO_END);
}

}  // namespace
