// Fuzz target: a whole run (quilta_main in this process) in a scratch
// directory holding one to four random part files, with random switches.
// Checked after every run: nothing appeared outside the scratch directory,
// nothing but temp.uue, one output file and the pieces was touched in it,
// no piece was deleted unless a merge ran and removal was allowed, the
// deleted pieces are the first ones, a removal after a decode left the
// decoded file, and the exit status is 0 or 1, 0 only after the removal when
// the switches allow one; a command line that cannot run (-ND with -NM, -NM
// without the name) exits 2 and changes nothing. A hang is caught by libFuzzer's
// -timeout (and by the replay test's time limit).
//
// Input: [flags: bits 0-1 pieces - 1, bit 2 -NK, bit 3 -ND, bit 4 -NM,
//         bit 5 input name PART.001] [4 x 16-bit piece lengths] pieces...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "fuzz_support.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *TARGET = "whole_run";

fs::path home;  // where the fuzzer was started; its paths are relative to it
fs::path base;  // made once; holds only the run directory
fs::path run_dir;

std::string piece_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "PART.%03d", k);
  return name;
}

bool same_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char cb = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (ca != cb) return false;
  }
  return true;
}

// The name on a merged file's begin line less any directory part: the
// output's name, read apart from the locator. The mode is its digits when
// a blank or the line's end follows them (else there is none), the name
// runs to a byte below 32, and trailing spaces are not the name's.
std::string begin_line_name(const std::string &merged) {
  // "begin-base64 " as uuencode -m writes it, or "begin ".
  const std::size_t from = merged.compare(0, 13, "begin-base64 ") == 0 ? 13
                           : merged.compare(0, 6, "begin ") == 0      ? 6
                                                                      : 0;
  if (from == 0) return "";
  std::size_t at = from;
  while (at < merged.size() && merged[at] >= '0' && merged[at] <= '9') ++at;
  if (at < merged.size() && merged[at] != ' ' && merged[at] != '\r' && merged[at] != '\n') at = from;
  while (at < merged.size() && merged[at] == ' ') ++at;
  std::size_t end = at;
  while (end < merged.size() && static_cast<unsigned char>(merged[end]) >= 32) ++end;
  while (end > at && merged[end - 1] == ' ') --end;
  const std::string name = merged.substr(std::min(at, merged.size()), end > at ? end - at : 0);
  const std::size_t dir = name.find_last_of(":\\/");
  return dir == std::string::npos ? name : name.substr(dir + 1);
}

struct entry_state {
  bool regular;  // a plain file, not a directory or a link
  std::string bytes;
};

std::map<std::string, entry_state> contents(const fs::path &dir) {
  std::map<std::string, entry_state> all;
  for (const auto &entry : fs::directory_iterator(dir)) {
    entry_state &state = all[entry.path().filename().string()];
    state.regular = !entry.is_symlink() && entry.is_regular_file();
    if (!state.regular) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    state.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return all;
}

void remove_base() {
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  // The runs' files are far smaller than a batch of the program's: batches
  // of 24 KiB let their writes fall in the middle of a run.
  fault_set_out_batch(24576);
  home = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "quilta-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) fuzz_fail(TARGET, "mkdtemp");
  base = tmpl;
  run_dir = base / "run";
  std::atexit(remove_base);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  const std::uint8_t flags = src.take();
  const int count = 1 + (flags & 3);
  std::uint16_t lengths[4];
  for (std::uint16_t &len : lengths) len = src.take16();

  std::error_code ec;
  fs::remove_all(run_dir, ec);
  fs::create_directory(run_dir);
  std::map<std::string, std::string> pieces;
  for (int k = 1; k <= count; ++k) {
    std::size_t len = k == count ? src.left() : std::min<std::size_t>(lengths[k - 1], src.left());
    pieces[piece_name(k)].assign(reinterpret_cast<const char *>(src.at), len);
    src.at += len;
  }
  for (const auto &[name, bytes] : pieces) {
    std::ofstream f(run_dir / name, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<std::string> words = {"quilta"};
  if (flags & 0x20) words.push_back("PART.001");
  if (flags & 0x04) words.push_back("-NK");
  if (flags & 0x08) words.push_back("-ND");
  if (flags & 0x10) words.push_back("-NM");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  fs::current_path(run_dir);
  const int descriptors = open_descriptors();
  const int status = quilta_main(static_cast<int>(words.size()), argv.data());
  // The run closed every file it opened and left the file layer's tables empty.
  FUZZ_CHECK(TARGET, open_descriptors() == descriptors);
  FUZZ_CHECK(TARGET, io_tables_empty());
  fs::current_path(home);
  const bool refused = (flags & 0x18) == 0x18 || ((flags & 0x10) && !(flags & 0x20));
  if (refused) {
    FUZZ_CHECK(TARGET, status == 2);
    std::map<std::string, entry_state> left = contents(run_dir);
    FUZZ_CHECK(TARGET, left.size() == pieces.size());
    for (const auto &[name, bytes] : pieces)
      FUZZ_CHECK(TARGET, left.count(name) && left[name].bytes == bytes);
    return 0;
  }
  FUZZ_CHECK(TARGET, status == 0 || status == 1);

  std::size_t outside = 0;
  for (const auto &entry : fs::directory_iterator(base)) outside += entry.path() != run_dir;
  FUZZ_CHECK(TARGET, outside == 0);

  const bool merges = !(flags & 0x10);
  const bool decodes = !(flags & 0x08);
  const bool may_remove = merges && !(flags & 0x04);
  std::map<std::string, entry_state> after = contents(run_dir);
  // The output file: a new name, or a piece it was written over.
  std::vector<std::string> made;
  for (const auto &[name, state] : after) {
    FUZZ_CHECK(TARGET, state.regular);
    auto piece = pieces.find(name);
    if (piece != pieces.end() ? state.bytes != piece->second : !(name == "temp.uue" && merges))
      made.push_back(name);
  }
  FUZZ_CHECK(TARGET, made.size() <= (decodes ? 1u : 0u));
  // An output written over a piece of the same bytes (an empty file over an
  // empty piece) shows no change: its name is the merged file's.
  const std::string output = !made.empty()          ? made.front()
                             : merges && decodes && after.count("temp.uue")
                                 ? begin_line_name(after["temp.uue"].bytes)
                                 : "";
  bool gone_before = true;
  bool any_gone = false;
  for (int k = 1; k <= count; ++k) {
    const std::string name = piece_name(k);
    if (!after.count(name)) {
      any_gone = true;
      FUZZ_CHECK(TARGET, may_remove);
      // Removal goes from the first piece on and stops at a failure...
      FUZZ_CHECK(TARGET, gone_before);
      continue;
    }
    // ...and what stays after a gap is no piece it removed (a piece past
    // the last one joined may now be the output, made over it).
    if (!same_ignoring_case(name, output)) gone_before = false;
  }
  // Pieces are removed after a decode only when it made its output, and
  // the removal must not have taken that output with them.
  bool output_there = false;
  for (const auto &entry : after) output_there = output_there || same_ignoring_case(entry.first, output);
  if (any_gone && decodes) FUZZ_CHECK(TARGET, !output.empty() && output_there);
  // A run that says it did all it was asked removed every piece it may.
  if (status == 0 && may_remove) FUZZ_CHECK(TARGET, any_gone);
  return 0;
}
