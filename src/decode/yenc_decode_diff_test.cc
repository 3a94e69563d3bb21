// The fast yEnc decoder, on every vector path this processor runs, held to
// yenc_decode_ref: clean and changed postings, lines of every length, fills
// cut at odd places, failing and short reads and writes. Every run must end
// with the same status, the same output file, the same reads and writes in
// the same order with the same sizes, and the line reader and the output
// buffer where the reference leaves them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decode/yenc_decode.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/io_fixture.h"
#include "support/yenc_encode.h"

namespace {

using decoder = void (*)(vector_path, line_reader &, output_buffer &, std::int16_t *);

struct outcome {
  int status;
  std::string output;
  std::vector<std::tuple<int, int, int>> io;  // (op, handle, count) of each read and write
  int in_pos, in_avail, out_len, error;
  bool operator==(const outcome &) const = default;
};

void reference(vector_path, line_reader &in, output_buffer &out, std::int16_t *status) {
  yenc_decode_ref(in, out, status);
}

class YencDiff : public io_test {
 protected:
  outcome run(decoder decode, vector_path path, const std::string &plan) {
    fault_clear();
    EXPECT_TRUE(fault_parse(plan.c_str())) << plan;
    std::int16_t in = file_open(dir().file("in").c_str());
    std::int16_t out = file_create(dir().file("out").c_str());
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    last_error = 0;
    fault_log_start();
    std::int16_t status = -1;
    reader.start(in);
    writer.start(out);
    decode(path, reader, writer, &status);
    outcome o{status, "", {}, reader.in_pos, reader.in_avail, writer.out_len, last_error};
    for (const fault_log_entry &e : fault_log())
      if (e.op == FOP_READ || e.op == FOP_WRITE) o.io.emplace_back(e.op, e.handle, e.count);
    fault_clear();
    file_close(in);
    // Committed, not closed: the bytes a failed decode wrote are compared too.
    EXPECT_EQ(file_commit(out, false), 0);
    o.output = dir().read("out");
    return o;
  }

  // Every path against the reference on stream under every plan; the
  // reference's outcome without a plan.
  outcome compare(const std::string &stream, const std::vector<std::string> &plans) {
    dir().write("in", stream);
    outcome plain{};
    for (const std::string &plan : plans) {
      SCOPED_TRACE("plan '" + plan + "'");
      const outcome want = run(reference, vector_path::scalar, plan);
      if (plan.empty()) plain = want;
      for (vector_path path : runnable_vector_paths()) {
        SCOPED_TRACE(vector_path_name(path));
        const outcome got = run(yenc_decode_via, path, plan);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.output.size(), want.output.size());
        EXPECT_TRUE(got.output == want.output) << "output differs";
        EXPECT_EQ(got.io, want.io);
        EXPECT_EQ(got.in_pos, want.in_pos);
        EXPECT_EQ(got.in_avail, want.in_avail);
        EXPECT_EQ(got.out_len, want.out_len);
        EXPECT_EQ(got.error, want.error);
      }
    }
    return plain;
  }
};

std::string joined(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &p : parts) all += p;
  return all;
}

// Fills cut so that line ends, escapes and dots meet fill ends, failed
// reads, and writes that fail, fill the disk, or fail from then on.
const std::vector<std::string> PLANS = {
    "",
    "read:1:short=1,read:2:short=2,read:3:short=3",
    "read:1:short=127,read:2:short=129,read:3:short=4000",
    "read:2:short=24000",
    "read:3:30",
    "write:1:29",
    "write:2:short=100",
    "write:1:29:persist",
};

const yenc_style STYLES[] = {
    {128, "\r\n", false, false}, {128, "\n", true, true}, {1, "\r\n", true, true},
    {37, "\r", true, false},     {30000, "\r\n", false, false},
};

TEST_F(YencDiff, CleanPostingsMatchAndGiveThePayload) {
  for (std::size_t size : {0u, 1u, 5u, 24575u, 24577u, 100000u}) {
    for (const yenc_style &style : STYLES) {
      for (int parts : {1, 3}) {
        if (size < 3 && parts > 1) continue;
        SCOPED_TRACE("size " + std::to_string(size) + ", line " + std::to_string(style.line) +
                     ", parts " + std::to_string(parts));
        const std::string payload = random_payload(size, static_cast<unsigned>(size + style.line));
        const std::string stream =
            "Subject: a\r\n\r\n" + joined(yenc_posting(payload, "n", parts, style)) + "-- \r\n";
        const outcome o = compare(stream, PLANS);
        EXPECT_EQ(o.status, DECODE_DONE);
        EXPECT_TRUE(o.output == payload);
      }
    }
  }
}

// Postings changed at random places, to random bytes: '=', '.', line ends
// and "=y" among them, so that every check and every way of stopping is met.
TEST_F(YencDiff, ChangedPostingsMatch) {
  const std::string payload = random_payload(60000, 99);
  const std::string clean = joined(yenc_posting(payload, "n", 3, {128, "\r\n", true, true}));
  const char bytes[] = {'=', '.', '\r', '\n', 'y', 'A', '\0'};
  std::mt19937 rng(20261226);
  for (int round = 0; round < 60; ++round) {
    std::string stream = clean;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = rng() % stream.size();
      const char b = bytes[rng() % sizeof bytes];
      if (rng() % 2) stream[at] = b;
      else stream.insert(at, 1, b);
    }
    if (rng() % 4 == 0) stream.resize(rng() % stream.size());
    SCOPED_TRACE("round " + std::to_string(round) + " (seed 20261226)");
    compare(stream, {"", "read:1:short=3,read:2:short=1", "write:2:29"});
  }
}

}  // namespace
