// Fuzz target: a whole run (quilta_main in this process) on a well-formed
// posting of a random payload, in one to three pieces or as one file under
// -NM, with one data line damaged as mailers, news servers and archives
// damage lines: quoted-printable, an HTML entity, a tab put in, a blank made
// a tab, two lines joined, a line cut. Checked: a run that succeeds made
// exactly the payload (and removed the pieces); a run that fails made no
// output and left every piece as it was; an undamaged posting always
// rebuilds. Left out, as the man page says they cannot be seen: a line cut
// short in uu written with spaces, a damaged uu line
// whose trailing spaces, left out, make it fit again, and damage to a file's
// only data line, which leaves no line to tell the encoding by.
//
// In base64 a line cut to whole groups with no longer line behind it is
// left out too: it is a line of the run as a short file has it.
//
// Input: [flags: bits 0-1 style (uu with accents, uu with spaces, xx, base64),
//         bits 2-4 damage (6 and 7: none), bit 5 -NM, bits 6-7 pieces - 1]
//        [16-bit payload length] [line] [place] payload...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "shell/program.h"
#include "support/encode.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *TARGET = "damage";
constexpr std::size_t PAYLOAD_MAX = 4000;

fs::path home;
fs::path base;
fs::path run_dir;

void remove_base() {
  std::error_code ec;
  fs::remove_all(base, ec);
}

std::string read_all(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string replace_all(const std::string &text, char from, const std::string &to) {
  std::string out;
  for (char c : text) out += c == from ? to : std::string(1, c);
  return out;
}

// The damaged text of a data line (without its line end), or "" when the
// damage leaves it alone. next is the line after it, which a join takes.
std::string damaged(int kind, const std::string &line, const std::string &next, unsigned place) {
  std::string out;
  switch (kind) {
    case 0:
      out = replace_all(line, '=', "=3D");
      if (out.size() > 76) out = out.substr(0, 75) + "=\r\n" + out.substr(75);
      break;
    case 1:
      out = replace_all(line, '&', "&amp;");
      out = replace_all(out, '<', "&lt;");
      out = replace_all(out, '>', "&gt;");
      out = replace_all(out, '"', "&quot;");
      break;
    case 2: {
      const std::size_t at = 1 + place % line.size();
      out = line.substr(0, at) + "\t" + line.substr(at);
      break;
    }
    case 3: {
      const std::size_t at = line.find(' ', 1 + place % line.size());
      out = line;
      if (at != std::string::npos) out[at] = '\t';
      break;
    }
    case 4:
      out = line + " " + next;
      break;
    default:
      out = line.substr(0, 1 + place % line.size());
      break;
  }
  return out == line ? "" : out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  // The runs' files are far smaller than a batch of the program's: batches
  // of 24 KiB let their writes fall in the middle of a run.
  fault_set_out_batch(24576);
  home = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "quilta-damage-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) fuzz_fail(TARGET, "mkdtemp");
  base = tmpl;
  run_dir = base / "run";
  std::atexit(remove_base);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  const std::uint8_t flags = src.take();
  static const encoding STYLES[] = {encoding::uu_grave, encoding::uu_space, encoding::xx,
                                    encoding::base64};
  const encoding enc = STYLES[flags & 3];
  const bool base64 = enc == encoding::base64;
  const int kind = (flags >> 2) & 7;
  const bool no_merge = (flags & 0x20) != 0;
  int count = 1 + (flags >> 6) % 3;
  const std::size_t payload_len = src.take16() % PAYLOAD_MAX;
  const unsigned line_pick = src.take();
  const unsigned place = src.take();
  std::string payload(reinterpret_cast<const char *>(src.at), std::min(src.left(), payload_len));
  payload.resize(payload_len, '\x5a');
  // Every piece's data begin with a full line, as a sender cuts them.
  const int data_count = static_cast<int>((payload_len + 44) / 45) + 1;
  const int full_count = static_cast<int>(payload_len / 45);
  while (count > 1 && (count - 1) * ((data_count + count - 1) / count) >= full_count) --count;

  // The posting, as lines with their line ends, and where each piece begins.
  std::vector<std::string> lines;
  std::vector<std::size_t> piece_start;
  const std::vector<std::string> pieces =
      no_merge ? std::vector<std::string>{encode_file(payload, "out.bin", enc)}
               : make_pieces(payload, "out.bin", enc, count);
  for (const std::string &piece : pieces) {
    piece_start.push_back(lines.size());
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t end = piece.find('\n', at) + 1;
      lines.push_back(piece.substr(at, end - at));
      at = end;
    }
  }
  const char full = enc == encoding::xx ? 'h' : 'M';
  const auto text = [](const std::string &line) { return line.substr(0, line.size() - 2); };
  // The data lines, the zero-length line left out: they stand between the
  // begin line and the end line and start with a count character; in base64
  // they are the lines of 60 characters and the shorter one before "====".
  std::vector<std::size_t> data_lines;
  bool in_data = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string t = text(lines[k]);
    if (t.compare(0, 6, "begin ") == 0 || t.compare(0, 13, "begin-base64 ") == 0) in_data = true;
    else if (t == "end" || t == "====") in_data = false;
    else if (base64 && in_data && (t.size() == 60 || text(lines[k + 1]) == "===="))
      data_lines.push_back(k);
    else if (base64) continue;
    else if (in_data && t.size() > 1 && (t.size() == 61 ? t[0] == full : k + 1 < lines.size() &&
                                                           text(lines[k + 1]).size() == 1))
      data_lines.push_back(k);
  }

  bool damage = kind < 6 && !data_lines.empty();
  if (damage) {
    const std::size_t k = data_lines[line_pick % data_lines.size()];
    const std::string line = text(lines[k]);
    const std::string next = k + 1 < lines.size() ? text(lines[k + 1]) : "";
    std::string bad = damaged(kind, line, next, place);
    // Cases the rule cannot see, as the man page says: in uu written with
    // spaces a cut line is one whose trailing spaces a mailer took.
    if (kind == 5 && enc == encoding::uu_space) bad.clear();
    if (enc == encoding::uu_space && line.back() == ' ') bad.clear();
    if (data_lines.size() == 1) bad.clear();
    // In base64 a line cut to whole groups with no longer line behind it
    // (the last line, or the first of two) is a line of the run as it
    // stands: the run's length is its first line's.
    if (base64 && kind == 5 && bad.size() % 4 == 0) {
      bool longer_behind = false;
      for (std::size_t j = k + 1; j < lines.size() && text(lines[j]) != "===="; ++j)
        longer_behind = longer_behind || text(lines[j]).size() > bad.size();
      if (!longer_behind) bad.clear();
    }
    damage = !bad.empty();
    if (damage) {
      lines[k] = bad + "\r\n";
      if (kind == 4) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      for (std::size_t &start : piece_start)
        if (kind == 4 && start > k) --start;
    }
  }
  std::map<std::string, std::string> files;
  for (std::size_t p = 0; p < piece_start.size(); ++p) {
    const std::size_t end = p + 1 < piece_start.size() ? piece_start[p + 1] : lines.size();
    std::string piece;
    for (std::size_t k = piece_start[p]; k < end; ++k) piece += lines[k];
    char name[32];
    std::snprintf(name, sizeof name, "PART.%03zu", p + 1);
    files[no_merge ? "in.uue" : name] = piece;
  }

  std::error_code ec;
  fs::remove_all(run_dir, ec);
  fs::create_directory(run_dir);
  for (const auto &[name, bytes] : files) {
    std::ofstream f(run_dir / name, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> words = {"quilta"};
  if (no_merge) words = {"quilta", "in.uue", "-NM"};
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

  FUZZ_CHECK(TARGET, status == 0 || status == 1);
  if (!damage) FUZZ_CHECK(TARGET, status == 0);
  const bool made = fs::exists(run_dir / "out.bin");
  if (status == 0) {
    FUZZ_CHECK(TARGET, made && read_all(run_dir / "out.bin") == payload);
    for (const auto &[name, bytes] : files)
      FUZZ_CHECK(TARGET, no_merge == fs::exists(run_dir / name));
  } else {
    FUZZ_CHECK(TARGET, !made);
    for (const auto &[name, bytes] : files) FUZZ_CHECK(TARGET, read_all(run_dir / name) == bytes);
  }
  return 0;
}
