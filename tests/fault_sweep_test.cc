// Fault sweep: every call of every file operation made by a whole run fails
// in turn, and each run must end either with the whole result on disk or
// with an error line and every piece as it was. Anything else loses a
// user's data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "io/fault.h"
#include "io/file_ops.h"
#include "support/encode.h"
#include "support/in_process.h"
#include "support/mime_fixture.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

constexpr int PIECES = 3;
constexpr const char *OUTPUT = "DATA.BIN";
constexpr const char *WHOLE = "whole.uue";

struct switch_set {
  const char *name;
  std::vector<std::string> args;
  bool merges;   // pieces are the input; otherwise WHOLE is decoded alone
  bool decodes;  // the result is OUTPUT; otherwise it is temp.uue
  bool removes;  // the pieces are deleted after a good run
};

const switch_set SWITCH_SETS[] = {
    {"plain", {}, true, true, true},
    {"NK", {"-NK"}, true, true, false},
    {"ND", {"-ND"}, true, false, true},
    {"ND_NK", {"-ND", "-NK"}, true, false, false},
    {"NM", {WHOLE, "-NM"}, false, true, false},
};

struct fault_kind {
  const char *name;
  fault_op op;
  int short_count;  // -1: fail with dos_error; else a write cut to this count
  std::int16_t dos_error;
  bool persist;     // the call and every later one of the operation fail
};

// A full disk takes nothing more (0) or only part of a batch (1 byte).
const fault_kind FAULT_KINDS[] = {
    {"open", FOP_OPEN, -1, DOS_ACCESS_DENIED, false},
    {"create", FOP_CREATE, -1, DOS_ACCESS_DENIED, false},
    {"read", FOP_READ, -1, DOS_READ_FAULT, false},
    {"write", FOP_WRITE, -1, DOS_WRITE_FAULT, false},
    {"write-full-0", FOP_WRITE, 0, 0, false},
    {"write-full-1", FOP_WRITE, 1, 0, false},
    {"seek", FOP_SEEK, -1, DOS_GENERAL_FAILURE, false},
    {"close", FOP_CLOSE, -1, DOS_INVALID_HANDLE, false},
    {"delete", FOP_DELETE, -1, DOS_ACCESS_DENIED, false},
    {"alloc", FOP_ALLOC, -1, 0, false},
    // The flushes, the rename that puts a new file in place, and the locks
    // against a second run.
    {"sync", FOP_SYNC, -1, DOS_WRITE_FAULT, false},
    {"rename", FOP_RENAME, -1, DOS_ACCESS_DENIED, false},
    {"lock", FOP_LOCK, -1, DOS_ACCESS_DENIED, false},
    // The looks at a file that the checks rest on (fstat, stat), failing
    // as a broken disk does or as if the file were gone, and the opens of
    // the directory (its lock, its flush, its listing).
    {"stat", FOP_STAT, -1, DOS_ACCESS_DENIED, false},
    {"stat-gone", FOP_STAT, -1, DOS_FILE_NOT_FOUND, false},
    {"dir", FOP_DIR, -1, DOS_ACCESS_DENIED, false},
    // A refused hint to write back early is lost, and nothing else.
    {"writeback", FOP_WRITE_BACK, -1, DOS_WRITE_FAULT, false},
    // A device that stays broken: the retries on the error paths fail too.
    {"read-persist", FOP_READ, -1, DOS_READ_FAULT, true},
    {"write-persist", FOP_WRITE, -1, DOS_WRITE_FAULT, true},
    {"close-persist", FOP_CLOSE, -1, DOS_INVALID_HANDLE, true},
};

// The runs write in batches of 6000 bytes: the merged and the decoded file
// each take several, and a file to be flushed has a finished range whose
// write-back starts early (eight batches), so that every one of those
// calls is swept.
constexpr int BATCH = 6000;
const std::string BATCH_PLAN = "batch=" + std::to_string(BATCH);

// The plan that makes quilta_faulty fail as kind does at the nth call.
std::string plan_text(const fault_kind &kind, int nth) {
  static const char *const OPS[FOP_COUNT] = {"open",   "create", "read",  "write",
                                             "seek",   "close",  "delete", "alloc",
                                             "sync",   "rename", "lock",  "stat",
                                             "dir",    "writeback"};
  std::string plan = std::string(OPS[kind.op]) + ":" + std::to_string(nth) + ":";
  if (kind.short_count >= 0) return plan + "short=" + std::to_string(kind.short_count) + "," + BATCH_PLAN;
  return plan + std::to_string(kind.dos_error) + (kind.persist ? ":persist" : "") + "," + BATCH_PLAN;
}

using files = std::map<std::string, std::string>;

struct sweep_case {
  encoding enc;
  const switch_set *switches;
  // A MIME message with the file attached in base64, its pieces
  // message/partial ones (enc unused).
  bool mime = false;
};

const char *case_prefix(const sweep_case &c) {
  return c.mime ? "mime_" : c.enc == encoding::xx ? "xx_" : "uu_";
}

void PrintTo(const sweep_case &c, std::ostream *os) { *os << case_prefix(c) << c.switches->name; }

std::string case_name(const testing::TestParamInfo<sweep_case> &info) {
  return case_prefix(info.param) + std::string(info.param.switches->name);
}

class FaultSweep : public testing::TestWithParam<sweep_case> {
 protected:
  void SetUp() override {
    // Big enough that every piece takes two fills and the merged and the
    // decoded file each take several batches: each of those calls is swept.
    payload_ = random_payload(60000, 5);
    const sweep_case &c = GetParam();
    if (c.mime) {
      SKIP_WITHOUT_PYTHON();
      const std::string message = python_mime(payload_, OUTPUT, mime_layout::mixed).text;
      if (c.switches->merges) {
        std::vector<std::string> pieces = python_partials(message, PIECES, "sweep@example.org");
        for (int k = 1; k <= PIECES; ++k) input_[part_name(k)] = pieces[k - 1];
      } else {
        input_[WHOLE] = message;
      }
    } else if (c.switches->merges) {
      std::vector<std::string> pieces = make_pieces(payload_, OUTPUT, c.enc, PIECES);
      for (int k = 1; k <= PIECES; ++k) input_[part_name(k)] = pieces[k - 1];
    } else {
      input_[WHOLE] = encode_file(payload_, OUTPUT, c.enc);
    }
  }
  void TearDown() override { fault_clear(); }

  void lay_input() {
    for (const auto &entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    for (const auto &[name, bytes] : input_) dir_.write(name, bytes);
  }

  run_result run() {
    fault_set_out_batch(BATCH);
    return run_in_process(dir_.path(), GetParam().switches->args);
  }

  // A Windows build is swept through quilta_faulty.exe with the plan in its
  // environment, up to the number of calls of each operation that the same
  // run makes in this process: the file layer above the host calls is the
  // same code on both.
  run_result run_faulty(const std::string &plan) {
    return run_quilta_faulty(dir_, GetParam().switches->args, plan);
  }
  void count_calls(int calls[FOP_COUNT]) {
    lay_input();
    fault_clear();
    fault_log_start();
    run();
    for (int op = 0; op < FOP_COUNT; ++op) calls[op] = fault_calls(static_cast<fault_op>(op));
    fault_clear();
  }

  // Why the state after a run that printed an error line is a loss; empty
  // when it is not.
  std::string loss_after_error(const files &after) const {
    const switch_set &s = *GetParam().switches;
    for (const auto &[name, bytes] : after)
      if (!input_.count(name) && name != "temp.uue" && name != OUTPUT) return "stray file " + name;
    bool all_kept = true;
    for (const auto &[name, bytes] : input_) {
      auto it = after.find(name);
      if (it != after.end() && it->second != bytes) return name + " changed";
      if (it == after.end()) all_kept = false;
    }
    if (all_kept) return "";
    // Pieces may only be gone after the whole result was made, and only the
    // ones before the piece whose delete failed.
    if (!s.removes) return "a piece is gone though the switches keep them";
    const std::string &result = s.decodes ? payload_ : baseline_.at("temp.uue");
    auto made = after.find(s.decodes ? OUTPUT : "temp.uue");
    if (made == after.end() || made->second != result) return "pieces gone, result not whole";
    bool gone_before = true;
    for (int k = 1; k <= PIECES; ++k) {
      bool here = after.count(part_name(k)) != 0;
      if (here) gone_before = false;
      else if (!gone_before) return part_name(k) + " gone after a kept piece";
    }
    return "";
  }

  scratch_dir dir_;
  std::string payload_;
  files input_;
  files baseline_;
};

TEST_P(FaultSweep, NoFailureLosesData) {
  const switch_set &s = *GetParam().switches;
  int calls[FOP_COUNT] = {};
  if (QUILTA_TARGET_WINDOWS) count_calls(calls);
  lay_input();
  run_result clean = QUILTA_TARGET_WINDOWS ? run_faulty(BATCH_PLAN) : run();
  baseline_ = dir_.snapshot();
  ASSERT_EQ(clean.out.find('\r', BANNER.size()), std::string::npos) << clean.out;
  if (s.decodes) {
    ASSERT_EQ(baseline_[OUTPUT], payload_);
  }
  if (s.merges) {
    ASSERT_FALSE(baseline_["temp.uue"].empty());
  }
  for (const auto &[name, bytes] : input_) ASSERT_EQ(baseline_.count(name) == 0, s.removes) << name;

  const std::regex error_line("\r[^\r\n]+: [^\r\n]+\n");
  std::map<std::string, int> swept;
  for (const fault_kind &kind : FAULT_KINDS) {
    if (kind.op == FOP_DELETE && !s.removes) continue;
    for (int nth = 1;; ++nth) {
      lay_input();
      fault_clear();
      run_result r;
      bool hit = true;
      if (QUILTA_TARGET_WINDOWS) {
        if (nth > calls[kind.op]) break;
        r = run_faulty(plan_text(kind, nth));
      } else {
        if (kind.short_count >= 0) fault_arm_short(kind.op, nth, kind.short_count);
        else fault_arm(kind.op, nth, kind.dos_error, kind.persist);
        r = run();
        hit = fault_hits() > 0;
      }
      fault_clear();
      if (!hit) break;
      ++swept[kind.name];
      SCOPED_TRACE(std::string(kind.name) + " call " + std::to_string(nth));
      files after = dir_.snapshot();
      std::string console = r.out.substr(BANNER.size());
      const bool failed = std::regex_search(console, error_line);
      EXPECT_EQ(r.status, failed ? 1 : 0) << console;
      if (failed) {
        EXPECT_EQ(loss_after_error(after), "") << console;
      } else {
        // A fault the run absorbed (a close nobody needs) must not change
        // what the run leaves behind.
        EXPECT_TRUE(after == baseline_) << "no error line, but not the clean result:\n" << console;
      }
    }
  }
  int total = 0;
  for (const auto &[name, count] : swept) total += count;
  std::printf("fault points swept: %d\n", total);
  // The sweep must have reached the later batches, not just the first call.
  EXPECT_GE(swept["read"], (s.merges ? 1 + 2 * PIECES : 0) + (s.decodes ? 4 : 0));
  EXPECT_GE(swept["write"], (s.merges ? 4 : 0) + (s.decodes ? 3 : 0));
  // A lock for every file opened or replaced; the flushes only where pieces
  // are deleted: the file and its directory.
  EXPECT_GE(swept["lock"], (s.merges ? PIECES + 1 : 0) + (s.decodes ? 2 : 0));
  EXPECT_EQ(swept["sync"], s.removes ? 2 : 0);
  EXPECT_GE(swept["rename"], 1);
  // A look at every file opened or made and at every name to be replaced,
  // at the create and again at the commit; where pieces are deleted, one at
  // each piece in the removal's check and two in its delete. The
  // directory's listing, and where pieces are joined its lock, and where
  // they are deleted its flush.
  EXPECT_GE(swept["stat"],
            (s.merges ? PIECES + 3 : 0) + (s.decodes ? 4 : 0) + (s.removes ? 3 * PIECES : 0));
  EXPECT_EQ(swept["dir"], 1 + (s.merges ? 1 : 0) + (s.removes ? 1 : 0));
  // Write-back starts early only on a file the run flushes (where pieces
  // are deleted).
  EXPECT_EQ(swept["writeback"] > 0, s.removes);
}

std::vector<sweep_case> all_cases() {
  std::vector<sweep_case> cases;
  for (encoding enc : {encoding::uu_grave, encoding::xx})
    for (const switch_set &s : SWITCH_SETS) cases.push_back({enc, &s});
  for (const switch_set &s : SWITCH_SETS) cases.push_back({encoding::uu_grave, &s, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep, testing::ValuesIn(all_cases()), case_name);

}  // namespace
