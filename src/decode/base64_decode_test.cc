// The base64 decoder on files that sharutils' uuencode -m wrote: whole
// payloads with either line end, the damage it must fail on, text around
// the data, and the failures of reading and writing. The fast decoder and
// the plain one run alike; the differential test holds them to each other
// on every path.
#include "decode/base64_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/buffers.h"
#include "io/fault.h"
#include "support/decoder_run.h"
#include "support/encode.h"
#include "support/uuencode_m.h"

namespace {

struct named {
  const char *name;
  decoder_fn decoder;
};

const named DECODERS[] = {{"fast", base64_decode}, {"plain", base64_decode_ref}};

class Base64Decode : public DecoderTest {
 protected:
  // The lines behind the begin line, where the driver puts the decoder.
  static std::string body(const std::string &encoded) {
    return encoded.substr(encoded.find('\n') + 1);
  }
  static std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) all += line;
    return all;
  }
  // Runs both decoders on input; each must give status and want.
  void expect(const std::string &input, std::int16_t status, const std::string &want) {
    for (const named &d : DECODERS) {
      SCOPED_TRACE(d.name);
      const decoded got = run(d.decoder, input);
      EXPECT_EQ(got.status, status);
      EXPECT_EQ(got.out.size(), want.size());
      EXPECT_TRUE(got.out == want) << "output holds other bytes";
    }
  }
};

// Every length that matters: none, one line of 1 to 4 bytes (padded twice,
// once, not at all), a whole line, a line and a bit, and many fills.
TEST_F(Base64Decode, EncodedFilesDecodeToTheirPayload) {
  SKIP_WITHOUT_UUENCODE();
  for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 44u, 45u, 46u, 200000u}) {
    const std::string payload = random_payload(len, static_cast<unsigned>(len) + 7);
    const std::string lf = body(uuencode_m(payload, "x.bin"));
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::to_string(len) + (crlf ? " bytes, CR LF" : " bytes, LF"));
      expect(crlf ? with_crlf(lf) : lf, DECODE_DONE, payload);
    }
  }
}

// What a mailer or a reader leaves around the data gives nothing, and a
// mailbox of articles, each behind its headers, goes on with the run.
TEST_F(Base64Decode, TextAroundTheDataGivesNothing) {
  SKIP_WITHOUT_UUENCODE();
  const std::string payload = random_payload(2000, 3);
  const std::vector<std::string> lines = text_lines(body(uuencode_m(payload, "x.bin")));
  ASSERT_EQ(lines.size(), 46u);  // 44 lines of 60, one of 28 ("...=="), "===="
  const std::string first = joined({lines.begin(), lines.begin() + 20});
  const std::string rest = joined({lines.begin() + 20, lines.end()});
  const struct {
    const char *name;
    std::string input;
  } rows[] = {
      {"a signature and more text behind the end line", first + rest + "-- \nJoe\n\nJohn\n"},
      {"an empty line after every line", [&] {
         std::string spaced;
         for (const std::string &line : lines) spaced += line + "\n";
         return spaced;
       }()},
      {"blanks behind the lines", [&] {
         std::string padded;
         for (const std::string &line : lines) padded += line.substr(0, line.size() - 1) + " \t\n";
         return padded;
       }()},
      {"two articles of a mailbox", first + "\n-- \nJohn\n\nFrom x@example.org Sat Dec 26\n"
                                    "From: x@example.org\nSubject: x.bin (2/2)\n\n" + rest},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    expect(r.input, DECODE_DONE, payload);
  }
}

// A line damaged as mail damages lines fails the run: it cannot be told from
// data that lost bytes. Damage in the first or the last line counts too.
TEST_F(Base64Decode, DamagedLinesFailTheRun) {
  SKIP_WITHOUT_UUENCODE();
  const std::vector<std::string> lines =
      text_lines(body(uuencode_m(random_payload(1010, 5), "x.bin")));
  ASSERT_EQ(lines.size(), 24u);  // 22 lines of 60, one of 28 ("...="), "===="
  // The lines with line k made into line, and the count lines after it dropped.
  const auto changed = [&](std::size_t k, const std::string &line, std::size_t dropped = 0) {
    std::vector<std::string> all = lines;
    all[k] = line;
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(k) + 1,
              all.begin() + static_cast<std::ptrdiff_t>(k + 1 + dropped));
    return joined(all);
  };
  const std::string &mid = lines[10];
  const struct {
    const char *name;
    std::string input;
  } rows[] = {
      {"a line cut to whole groups", changed(10, mid.substr(0, 40) + "\n")},
      {"a line cut inside a group", changed(10, mid.substr(0, 37) + "\n")},
      {"a character outside the alphabet", changed(10, mid.substr(0, 17) + "." + mid.substr(18))},
      {"a quoted-printable escape", changed(10, mid.substr(0, 20) + "=3D" + mid.substr(21))},
      {"padding in the middle", changed(10, mid.substr(0, 58) + "==\n")},
      {"a line made two by a reflow", changed(10, mid.substr(0, 30) + "\n" + mid.substr(30))},
      {"two lines joined", changed(10, mid.substr(0, 60) + lines[11], 1)},
      {"the first line damaged", changed(0, lines[0].substr(0, 9) + "*" + lines[0].substr(10))},
      {"the last line damaged", changed(22, lines[22].substr(0, 5) + "\t" + lines[22].substr(6))},
      {"the last line cut inside a group", changed(22, lines[22].substr(0, 14) + "\n")},
      {"text in front of the data", "Here it is:\n" + joined(lines)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    for (const named &d : DECODERS) {
      SCOPED_TRACE(d.name);
      EXPECT_EQ(run(d.decoder, r.input).status, DECODE_DAMAGED);
    }
  }
}

// Without "====" the data are not known to be whole.
TEST_F(Base64Decode, TheEndLineMustCome) {
  SKIP_WITHOUT_UUENCODE();
  // Three whole lines: the last one is no possible last line by itself.
  const std::string input = body(uuencode_m(random_payload(135, 9), "x.bin"));
  const std::string no_end = input.substr(0, input.size() - 5);
  for (const named &d : DECODERS) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(run(d.decoder, no_end).status, DECODE_NO_END);
    EXPECT_EQ(run(d.decoder, no_end + "-- \nJoe\n").status, DECODE_NO_END);
    EXPECT_EQ(run(d.decoder, "").status, DECODE_NO_END);
  }
}

// The file is read in whole fills and written in batches of exactly the
// flush mark (the fixture's small one), the last batch holding the rest; a failed read or write stops
// the decode with its status, and a write that fails mid-run leaves exactly
// the first batch, written again by the final flush.
TEST_F(Base64Decode, ReadsAndWritesInWholeBatches) {
  SKIP_WITHOUT_UUENCODE();
  const std::string payload = random_payload(60000, 13);
  const std::string input = with_crlf(body(uuencode_m(payload, "x.bin")));
  for (const named &d : DECODERS) {
    SCOPED_TRACE(d.name);
    fault_clear();
    fault_log_start();
    const decoded whole = run(d.decoder, input);
    ASSERT_TRUE(whole.out == payload);
    std::vector<int> reads, writes;
    for (const fault_log_entry &e : fault_log()) {
      if (e.op == FOP_READ) reads.push_back(e.count);
      if (e.op == FOP_WRITE) writes.push_back(e.count);
    }
    const std::size_t fills = (input.size() + IO_BUF_SIZE - 1) / IO_BUF_SIZE;
    EXPECT_EQ(reads, std::vector<int>(fills, IO_BUF_SIZE));
    EXPECT_EQ(writes, (std::vector<int>{mark, mark, 60000 - 2 * mark}));

    const struct {
      const char *plan;
      std::int16_t status;
      std::size_t out;  // bytes of the payload in the output
    } rows[] = {
        {"read:1:30", DECODE_INPUT_FAILED, 0},
        // What the first fill's whole lines gave is written.
        {"read:2:30", DECODE_INPUT_FAILED, IO_BUF_SIZE / 62 * 45},
        {"write:1:29", DECODE_OUTPUT_FAILED, static_cast<std::size_t>(mark)},
        {"write:3:29", DECODE_OUTPUT_FAILED, 2 * static_cast<std::size_t>(mark)},
        {"write:3:short=5", DECODE_OUTPUT_FAILED, 2 * static_cast<std::size_t>(mark) + 5},
    };
    for (const auto &r : rows) {
      SCOPED_TRACE(r.plan);
      fault_clear();
      ASSERT_TRUE(fault_parse(r.plan));
      const decoded got = run(d.decoder, input);
      EXPECT_EQ(got.status, r.status);
      EXPECT_TRUE(got.out == payload.substr(0, r.out)) << got.out.size() << " bytes";
    }
    fault_clear();
  }
}

}  // namespace
