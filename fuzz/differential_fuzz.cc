// Fuzz target: each fast path held to the plain form kept beside it, on the
// same input under the same fault plan. The first byte picks the pair:
//   0  get_line, and the in-place readers the decoders and the merger use,
//      on every vector path this processor runs, against get_line_ref: every call returns the same count, stores the
//      same bytes and nothing behind them (guard bytes), and leaves in_pos,
//      in_avail and last_error equal;
//   1  uu_decode_via and xx_decode_via on every vector path this processor
//      runs, the scalar one among them, against uu_decode_ref and
//      xx_decode_ref: the same status, output
//      bytes, in_pos, in_avail, out_len and last_error, and (when they
//      follow the articles' part marks) the same verdict on their order;
//   2  merge_parts against merge_parts_ref on one to three pieces in a
//      scratch directory: the same result, console text, temp.uue,
//      last_error, in_pos, in_avail and out_len;
//   3  base64_decode_via on every path it has code for against
//      base64_decode_ref, checked as the decoders of 1 are;
//   4  yenc_decode_via on every vector path this processor runs against
//      yenc_decode_ref: the same status, output bytes, in_pos, in_avail,
//      out_len and last_error.
// In all five both sides must make the same file operations, in the same
// order, on the same handles, with the same sizes.
//
// Random bytes seldom make a data line, and a stream without them never
// reaches the fast loops; so the streams are made by a small line program
// (see line_maker) whose cheapest steps are runs of well-formed data lines,
// with steps that damage the line just made, raw bytes, end, begin and
// header lines. Fills are cut short through the fault plan, mostly to a few
// bytes so that line ends meet fill ends often.
//
// Input: [pair] then, by pair,
//   0  [flags: bit 0 the rest is the stream, else a program; bits 1-2 its
//       encoding as in 1; bit 3 its lines end in LF alone] [line size]
//      [read fail nth] [k] [k cuts] stream
//   1  [flags: bit 0 xx, bit 1 uu with spaces, bits 2-3 write fault: none,
//       error, full disk, error from then on, bit 4 follow the part marks,
//       bit 5 the lines end in LF alone, bit 6 their trailing spaces taken
//       away, one kept of a line of spaces]
//      [write nth] [read fail nth] [k] [k cuts] program
//   2  [flags: bit 0 xx, bit 1 uu with spaces, bit 2 a begin line in front,
//       bit 3 an end line behind, bit 4 the lines end in LF alone]
//      [fault op] [fault nth] [fault kind]
//      [k] [k cuts] program
//   3  [flags: bit 0 the lines end in LF alone, bits 1-2 the run's line
//       length (60, 76, 64, 16 characters), bits 3-4 write fault as in 1,
//       bit 5 follow the part marks] [write nth] [read fail nth] [k]
//      [k cuts] base64 program (see base64_maker)
//   4  [flags: bits 0-1 line ends CR LF, LF, CR or mixed, bits 2-3 write
//       fault as in 1] [write nth] [read fail nth] [k] [k cuts] yEnc
//      program (see yenc_maker)
// A cut is one byte b: b + 1 when b < 192, else 1 + (the next two bytes) %
// IO_BUF_SIZE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>  // fstat: the size of a memory file
#include <unistd.h>    // dup2: the console goes to a memory file
#include <zlib.h>      // crc32: the CRCs of the yEnc postings made

#include "decode/base64_decode.h"
#include "decode/decoders.h"
#include "decode/yenc_decode.h"
#include "fuzz_support.h"
#include "format/base64_line.h"
#include "format/locate_begin.h"
#include "io/buffers.h"
#include "io/fault.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "merge/merge_parts.h"
#include "shell/program.h"

// At namespace scope, where the comparison of two logs looks for it.
static bool operator==(const fault_log_entry &a, const fault_log_entry &b) {
  return a.op == b.op && a.handle == b.handle && a.count == b.count;
}

namespace {

namespace fs = std::filesystem;

constexpr const char *TARGET = "differential";
constexpr int GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;
// Long enough for several fills and for the output to reach the mark more
// than once, short enough for hundreds of runs a second.
constexpr std::size_t STREAM_MAX = 96 * 1024;
constexpr int PIECES_MAX = 3;

// What the replay checks the committed corpus reaches.
int pair_seen[5];
int status_seen[5];
int base64_status_seen[5];
int yenc_status_seen[DECODE_BAD_SIZE + 1];
int marks_in_order, marks_out_of_order;  // decodes following marks, by verdict
int merges_done, merges_failed;

// ---- Input ----------------------------------------------------------------

int take_cut(byte_source &src) {
  const int b = src.take();
  if (b < 192) return 1 + b;
  return 1 + src.take16() % IO_BUF_SIZE;
}

// The reads of a run: which one fails (0: none) and how short the first
// ones are cut. Taken from the input once and armed afresh for every side.
struct read_plan {
  int fail_nth = 0;
  std::vector<int> cuts;

  void take(byte_source &src, int fail) {
    fail_nth = fail;
    const int k = src.take() % 48;
    for (int i = 0; i < k; ++i) cuts.push_back(take_cut(src));
  }
  // The failing read is armed first, so that it wins over a cut of the same call.
  void arm() const {
    if (fail_nth > 0) fault_arm(FOP_READ, fail_nth, DOS_READ_FAULT);
    for (std::size_t i = 0; i < cuts.size(); ++i)
      fault_arm_short(FOP_READ, static_cast<int>(i) + 1, cuts[i]);
  }
};

enum class profile { uu_grave, uu_space, xx };

profile take_profile(std::uint8_t flags) {
  if (flags & 1) return profile::xx;
  return flags & 2 ? profile::uu_space : profile::uu_grave;
}

// The line program. Each step is one byte, with its operands behind it:
//   0  a run of 1 to 256 full data lines (45 bytes each)
//   1  one data line of any count (1 to 63)
//   2  0 to 127 raw bytes taken from the input as they stand
//   3  the last line with one byte set to another value
//   4  the last line with 1 to 128 copies of a byte put in somewhere
//   5  the last line with 1 to 8 bytes cut from its end (its CR, its LF),
//      or (bit 3 of the operand) its CR LF made an LF alone
//   6  a zero-length data line
//   7  an end line, or a line that only starts like one
//   8  a begin line
//   9  a header line (one starts with the full line's count character); of
//      a Subject, bits 2-3 of the operand give its mark (none, parts 1 to 3
//      of 3) and bit 4 puts the mark on a folded line
//   10 an end-of-part line
//   11 the next piece (for the merger; elsewhere nothing)
class line_maker {
 public:
  line_maker(byte_source &src, profile p) : src_(src), profile_(p) {}

  // Appends lines to out until the input ends, out reaches limit, or a step
  // asks for the next piece; true for the last.
  bool make(std::string &out, std::size_t limit) {
    out_ = &out;
    last_ = out.size();
    while (src_.left() > 0 && out.size() < limit) {
      switch (src_.take() % 12) {
        case 0:
          for (int n = 1 + src_.take(); n > 0 && out.size() < limit; --n) data_line(45);
          break;
        case 1:
          data_line(1 + src_.take() % 63);
          break;
        case 2: {
          const std::size_t n = std::min<std::size_t>(src_.take() % 128, src_.left());
          start_line();
          out.append(reinterpret_cast<const char *>(src_.at), n);
          src_.at += n;
          break;
        }
        case 3: {
          const std::size_t at = src_.take16();
          const char value = static_cast<char>(src_.take());
          if (out.size() > last_) out[last_ + at % (out.size() - last_)] = value;
          break;
        }
        case 4: {
          const std::size_t n = 1 + src_.take() % 128;
          const std::size_t at = src_.take();
          const char value = static_cast<char>(src_.take());
          const std::size_t len = out.size() - last_;
          out.insert(last_ + (len == 0 ? 0 : at % len), n, value);
          break;
        }
        case 5: {
          const int op = src_.take();
          if (op & 8) {
            if (out.size() - last_ >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)
              out.erase(out.size() - 2, 1);
            break;
          }
          const std::size_t n = std::min<std::size_t>(1 + op % 8, out.size() - last_);
          out.resize(out.size() - n);
          break;
        }
        case 6:
          start_line();
          out += profile_ == profile::xx ? '+' : profile_ == profile::uu_space ? ' ' : '`';
          out += "\r\n";
          break;
        case 7: {
          static const char *const ends[] = {"end\r\n", "end", "end\r", "endless\r\n"};
          start_line();
          out += ends[src_.take() % 4];
          break;
        }
        case 8: {
          static const char *const names[] = {"DATA.BIN", "a", "PART.001",
                                              "long_name_of_a_file.txt"};
          start_line();
          out += "begin 644 ";
          out += names[src_.take() % 4];
          out += "\r\n";
          break;
        }
        case 9: {
          static const char *const headers[] = {"Message-ID: <1@example.org>\r\n",
                                                "hello: there\r\n", "Subject: a file\r\n", "\r\n"};
          static const char *const marks[] = {"", " (1/3)", " (2/3)", " (3/3)"};
          const int op = src_.take();
          start_line();
          if (op % 4 == 2 && (op & 0x1C) != 0) {
            out += "Subject: a file";
            if (op & 16) out += "\r\n\t";
            out += marks[(op >> 2) & 3];
            out += "\r\n";
            break;
          }
          out += headers[op % 4];
          break;
        }
        case 10:
          start_line();
          out += "--- end of part ---\r\n";
          break;
        default:
          return true;
      }
    }
    return false;
  }

 private:
  void start_line() { last_ = out_->size(); }

  char value_char(int v) const {
    if (profile_ == profile::xx) return xx_alphabet[v];
    return static_cast<char>(v == 0 && profile_ == profile::uu_grave ? '`' : 32 + v);
  }

  // A line as an encoder writes it: the count, the groups of the count's
  // bytes (a last group filled with zero bytes), CR LF.
  void data_line(int count) {
    start_line();
    std::string &out = *out_;
    out += profile_ == profile::xx ? xx_alphabet[count] : static_cast<char>(32 + count);
    for (int at = 0; at < count; at += 3) {
      const unsigned a = next(), b = at + 1 < count ? next() : 0, c = at + 2 < count ? next() : 0;
      out += value_char(static_cast<int>(a >> 2));
      out += value_char(static_cast<int>((a << 4 | b >> 4) & 63));
      out += value_char(static_cast<int>((b << 2 | c >> 6) & 63));
      out += value_char(static_cast<int>(c & 63));
    }
    out += "\r\n";
  }

  // Payload bytes: any values, the same for the same input.
  unsigned next() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_ & 0xFF;
  }

  byte_source &src_;
  profile profile_;
  std::string *out_ = nullptr;
  std::size_t last_ = 0;
  std::uint32_t rng_ = 2463534242u;
};

// Every line of text with its trailing spaces taken away, as a mailer does
// to uu written with spaces; a line of spaces keeps one.
void strip_trailing_spaces(std::string &text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;  // where the line being copied starts in out
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      while (out.size() > kept + 1 && out.back() == ' ') out.pop_back();
      out += c;
      kept = out.size();
    } else {
      out += c;
    }
  }
  text = out;
}

// Every CR LF of text made an LF alone, as a piece saved on Unix has them.
void lf_line_ends(std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  text.swap(out);
}

// ---- What a run did -------------------------------------------------------

// Every byte of a memory file.
std::string file_bytes(std::int16_t handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) fuzz_fail(TARGET, "fstat");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  bytes.resize(
      memory_file_read_all(handle, reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size()));
  return bytes;
}

// ---- 0: the line readers --------------------------------------------------

// The target's streams, their buffers taken once.
line_reader reader;
output_buffer writer;

using reader_fn = std::int16_t (*)(line_reader &, unsigned char *, int);

// As the decoders read: a line whole in in_buf where it stands, else get_line.
std::int16_t in_place_then_get_line(line_reader &in, unsigned char *line, int size) {
  const unsigned char *text;
  const std::int16_t len = get_line_in_place(in, &text, size);
  if (len == 0) return get_line(in, line, size);
  std::memcpy(line, text, static_cast<std::size_t>(len));
  return len;
}

struct line_trace {
  std::vector<int> calls;  // per call: result, in_pos, in_avail, last_error
  std::string lines;       // the bytes of every line, one after the other
  std::vector<fault_log_entry> log;
};

line_trace read_all(reader_fn read_line, const std::string &stream, int line_size,
                    const read_plan &plan) {
  fault_clear();
  plan.arm();
  const std::int16_t handle =
      memory_file(0, reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
  reader.start(handle);
  last_error = 0;
  fault_log_start();
  line_trace t;
  std::vector<unsigned char> block(static_cast<std::size_t>(line_size + GUARD));
  // Each call either ends the stream or takes at least one byte of it.
  for (std::size_t n = 0; n <= stream.size() + 1; ++n) {
    std::memset(block.data(), GUARD_BYTE, block.size());
    const int got = read_line(reader, block.data(), line_size);
    t.calls.insert(t.calls.end(), {got, reader.in_pos, reader.in_avail, last_error});
    FUZZ_CHECK(TARGET, got <= line_size);
    // Nothing stored behind the line: the guard bytes, and the caller's
    // bytes the line did not need, keep their value. A failed read may come
    // after bytes of the line were stored; all the caller's bytes are then
    // compared.
    const std::size_t kept = static_cast<std::size_t>(got < 0 ? line_size : got);
    for (std::size_t i = kept; i < block.size(); ++i) FUZZ_CHECK(TARGET, block[i] == GUARD_BYTE);
    t.lines.append(reinterpret_cast<const char *>(block.data()), kept);
    if (got <= 0) break;
  }
  t.log = fault_log();
  fault_clear();
  return t;
}

void lines_pair(byte_source &src) {
  const std::uint8_t flags = src.take();
  // Caller buffers from 3 bytes up; the program's own are 255 and 128.
  const int line_size = 3 + src.take() % 254;
  read_plan plan;
  plan.take(src, src.take() % 16);
  std::string stream;
  if (flags & 1) {
    stream.assign(reinterpret_cast<const char *>(src.at), std::min(src.left(), STREAM_MAX));
  } else {
    line_maker maker(src, take_profile(flags >> 1));
    while (maker.make(stream, STREAM_MAX)) {
    }
    if (flags & 8) lf_line_ends(stream);
  }
  const line_trace want = read_all(get_line_ref, stream, line_size, plan);
  for (vector_path path : runnable_vector_paths()) {
    use_line_reader_path(path);
    for (reader_fn r : {get_line, in_place_then_get_line}) {
      const line_trace got = read_all(r, stream, line_size, plan);
      FUZZ_CHECK(TARGET, got.calls == want.calls);
      FUZZ_CHECK(TARGET, got.lines == want.lines);
      FUZZ_CHECK(TARGET, got.log == want.log);
    }
  }
  use_line_reader_path(best_vector_path());
}

// ---- 1: the decoders ------------------------------------------------------

using decoder =
    std::function<void(line_reader &, output_buffer &, std::int16_t *, article_order *)>;

struct decode_plan {
  read_plan reads;
  int write_fault;  // 0 none, 1 an error, 2 a full disk, 3 an error from then on
  int write_nth;

  void arm() const {
    reads.arm();
    if (write_fault == 1) fault_arm(FOP_WRITE, write_nth, DOS_WRITE_FAULT);
    if (write_fault == 2) fault_arm_short(FOP_WRITE, write_nth, 0);
    if (write_fault == 3) fault_arm(FOP_WRITE, write_nth, DOS_WRITE_FAULT, true);
  }
};

struct decode_outcome {
  int status;
  std::string output;
  int pos, avail, held, error;  // in_pos, in_avail, out_len, last_error
  std::vector<fault_log_entry> log;
  bool in_order;  // the marks' verdict, when they were followed
};

decode_outcome run_decoder(const decoder &decode, const std::string &stream,
                           const decode_plan &plan, bool follow_marks) {
  fault_clear();
  plan.arm();
  const std::int16_t in =
      memory_file(0, reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
  const std::int16_t out = memory_file(1, nullptr, 0);
  last_error = 0;
  fault_log_start();
  std::int16_t status = -1;
  article_order order;
  reader.start(in);
  writer.start(out);
  decode(reader, writer, &status, follow_marks ? &order : nullptr);
  decode_outcome o{status,     "",          reader.in_pos, reader.in_avail, writer.out_len,
                   last_error, fault_log(), order.in_order()};
  fault_clear();
  o.output = file_bytes(out);
  return o;
}

void decode_pair(byte_source &src) {
  const std::uint8_t flags = src.take();
  const profile p = take_profile(flags);
  decode_plan plan;
  plan.write_fault = (flags >> 2) & 3;
  plan.write_nth = 1 + src.take() % 4;
  plan.reads.take(src, src.take() % 16);
  const bool follow_marks = (flags & 16) != 0;
  std::string stream;
  line_maker maker(src, p);
  while (maker.make(stream, STREAM_MAX)) {
  }
  if (flags & 64) strip_trailing_spaces(stream);
  if (flags & 32) lf_line_ends(stream);

  const bool xx = p == profile::xx;
  const decode_outcome want = run_decoder(xx ? xx_decode_ref_marked : uu_decode_ref_marked,
                                          stream, plan, follow_marks);
  FUZZ_CHECK(TARGET, want.status >= DECODE_DONE && want.status <= DECODE_DAMAGED);
  ++status_seen[want.status];
  if (follow_marks) ++(want.in_order ? marks_in_order : marks_out_of_order);
  for (vector_path path : runnable_vector_paths()) {
    const decode_outcome got = run_decoder(
        [xx, path](line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks) {
          if (xx) xx_decode_via(path, in, out, status, marks);
          else uu_decode_via(path, in, out, status, marks);
        },
        stream, plan, follow_marks);
    FUZZ_CHECK(TARGET, got.status == want.status);
    FUZZ_CHECK(TARGET, got.output == want.output);
    FUZZ_CHECK(TARGET, got.pos == want.pos && got.avail == want.avail);
    FUZZ_CHECK(TARGET, got.held == want.held);
    FUZZ_CHECK(TARGET, got.error == want.error);
    FUZZ_CHECK(TARGET, got.log == want.log);
    FUZZ_CHECK(TARGET, got.in_order == want.in_order);
  }
}

// ---- 2: the merger --------------------------------------------------------

fs::path home;  // where the fuzzer was started; its paths are relative to it
fs::path base;  // made once; the pieces and temp.uue live in it
std::int16_t console = -1;

void remove_base() {
  std::error_code ec;
  fs::remove_all(base, ec);
}

struct merge_plan {
  read_plan reads;
  int op;    // the operation that fails; FOP_COUNT and above: none
  int nth;   // the call of it that fails
  int kind;  // bit 0: a read or write cut short (to (kind >> 1) * 200 bytes)
             // rather than failed; else bit 1 picks the error, bit 2 persists

  void arm() const {
    reads.arm();
    if (op >= FOP_COUNT) return;
    if ((kind & 1) && (op == FOP_READ || op == FOP_WRITE))
      fault_arm_short(static_cast<fault_op>(op), nth, (kind >> 1) * 200);
    else
      fault_arm(static_cast<fault_op>(op), nth, kind & 2 ? DOS_ACCESS_DENIED : DOS_GENERAL_FAILURE,
                (kind & 4) != 0);
  }
};

struct merge_outcome {
  int parts;
  std::string console;
  std::string merged;  // temp.uue, or "<none>"
  int error;
  std::vector<fault_log_entry> log;
  int pos, avail, held;  // in_pos, in_avail, out_len on return
};

merge_outcome run_merge(std::uint16_t (*merge)(line_reader &, output_buffer &),
                        const merge_plan &plan) {
  std::error_code ec;
  fs::remove(base / MERGED_NAME, ec);
  fault_clear();
  plan.arm();
  // As a run's fresh streams are before the merge.
  reader.start(-1);
  writer.start(-1);
  last_error = 0;
  std::fflush(stdout);
  memory_file(3, nullptr, 0);  // empties the console file behind standard output
  fault_log_start();
  merge_outcome o{merge(reader, writer), "", "", last_error, fault_log(), 0, 0, 0};
  o.pos = reader.in_pos;
  o.avail = reader.in_avail;
  o.held = writer.out_len;
  fault_clear();
  std::fflush(stdout);
  o.console = file_bytes(console);
  std::ifstream f(base / MERGED_NAME, std::ios::binary);
  if (f) o.merged.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  else o.merged = "<none>";
  return o;
}

void merge_pair(byte_source &src) {
  const std::uint8_t flags = src.take();
  merge_plan plan;
  plan.op = src.take() % 10;
  plan.nth = 1 + src.take() % 8;
  plan.kind = src.take();
  plan.reads.take(src, 0);

  std::vector<std::string> pieces(1);
  if (flags & 4) pieces[0] = "begin 644 DATA.BIN\r\n";
  line_maker maker(src, take_profile(flags));
  while (maker.make(pieces.back(), STREAM_MAX / PIECES_MAX) && pieces.size() < PIECES_MAX)
    pieces.emplace_back();
  if (flags & 8) pieces.back() += "end\r\n";
  if (flags & 16)
    for (std::string &piece : pieces) lf_line_ends(piece);

  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(base)) fs::remove_all(entry.path(), ec);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "PART.%03zu", i + 1);
    std::ofstream f(base / name, std::ios::binary);
    f.write(pieces[i].data(), static_cast<std::streamsize>(pieces[i].size()));
  }

  fs::current_path(base);
  const merge_outcome want = run_merge(merge_parts_ref, plan);
  const merge_outcome got = run_merge(merge_parts, plan);
  fs::current_path(home);
  ++(want.parts > 0 ? merges_done : merges_failed);
  FUZZ_CHECK(TARGET, got.parts == want.parts);
  FUZZ_CHECK(TARGET, got.console == want.console);
  FUZZ_CHECK(TARGET, got.merged == want.merged);
  FUZZ_CHECK(TARGET, got.error == want.error);
  FUZZ_CHECK(TARGET, got.log == want.log);
  FUZZ_CHECK(TARGET, got.pos == want.pos && got.avail == want.avail && got.held == want.held);
}

// ---- 3: the base64 decoder ------------------------------------------------

// The base64 line program. Each step is one byte, with its operands behind
// it:
//   0  a run of 1 to 256 lines of the run's length
//   1  a line of 1 to 64 bytes' characters, the last group padded
//   2  0 to 127 raw bytes taken from the input as they stand
//   3  the last line with one byte set to another value
//   4  the last line with 1 to 128 copies of a byte put in somewhere
//   5  the last line with 1 to 8 bytes cut from its end
//   6  an empty line, or one of blanks
//   7  "====", or a line that only starts like it
//   8  a header line, or a Subject marking part 1 to 3 of 3, maybe folded
//   9  a line of text (a signature, a word of the alphabet, a padded one)
class base64_maker {
 public:
  base64_maker(byte_source &src, int line_chars, const char *eol)
      : src_(src), line_chars_(line_chars), eol_(eol) {}

  void make(std::string &out, std::size_t limit) {
    out_ = &out;
    last_ = out.size();
    while (src_.left() > 0 && out.size() < limit) {
      switch (src_.take() % 10) {
        case 0:
          for (int n = 1 + src_.take(); n > 0 && out.size() < limit; --n)
            data_line(line_chars_ / 4 * 3);
          break;
        case 1:
          data_line(1 + src_.take() % 64);
          break;
        case 2: {
          const std::size_t n = std::min<std::size_t>(src_.take() % 128, src_.left());
          start_line();
          out.append(reinterpret_cast<const char *>(src_.at), n);
          src_.at += n;
          break;
        }
        case 3: {
          const std::size_t at = src_.take16();
          const char value = static_cast<char>(src_.take());
          if (out.size() > last_) out[last_ + at % (out.size() - last_)] = value;
          break;
        }
        case 4: {
          const std::size_t n = 1 + src_.take() % 128;
          const std::size_t at = src_.take();
          const char value = static_cast<char>(src_.take());
          const std::size_t len = out.size() - last_;
          out.insert(last_ + (len == 0 ? 0 : at % len), n, value);
          break;
        }
        case 5:
          out.resize(out.size() - std::min<std::size_t>(1 + src_.take() % 8, out.size() - last_));
          break;
        case 6:
          start_line();
          out += src_.take() % 2 ? " \t" : "";
          out += eol_;
          break;
        case 7: {
          static const char *const ends[] = {"====", "=== ", "=====", "==== x"};
          start_line();
          out += ends[src_.take() % 4];
          out += eol_;
          break;
        }
        case 8: {
          static const char *const headers[] = {"From: x@example.org", "Lines: 12",
                                                "Subject: a file", "Subject: a file"};
          static const char *const marks[] = {"", " (1/3)", " (2/3)", " (3/3)"};
          const int op = src_.take();
          start_line();
          out += headers[op % 4];
          if (op % 4 >= 2) {
            if (op & 16) out += std::string(eol_) + "\t";
            out += marks[(op >> 2) & 3];
          }
          out += eol_;
          break;
        }
        default: {
          static const char *const texts[] = {"-- ", "John", "QQ==", "Joe Bloggs"};
          start_line();
          out += texts[src_.take() % 4];
          out += eol_;
          break;
        }
      }
    }
  }

 private:
  void start_line() { last_ = out_->size(); }

  // A line as an encoder writes it: the characters of count bytes, the last
  // group padded.
  void data_line(int count) {
    start_line();
    std::string &out = *out_;
    for (int at = 0; at < count; at += 3) {
      const int n = std::min(3, count - at);
      const unsigned v = next() << 16 | (n > 1 ? next() << 8 : 0) | (n > 2 ? next() : 0);
      for (int i = 0; i < 4; ++i) out += i <= n ? base64_alphabet[(v >> (18 - 6 * i)) & 63] : '=';
    }
    out += eol_;
  }

  unsigned next() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_ & 0xFF;
  }

  byte_source &src_;
  int line_chars_;
  const char *eol_;
  std::string *out_ = nullptr;
  std::size_t last_ = 0;
  std::uint32_t rng_ = 2463534242u;
};

void base64_pair(byte_source &src) {
  const std::uint8_t flags = src.take();
  static const int line_lengths[] = {60, 76, 64, 16};
  decode_plan plan;
  plan.write_fault = (flags >> 3) & 3;
  plan.write_nth = 1 + src.take() % 4;
  plan.reads.take(src, src.take() % 16);
  const bool follow_marks = (flags & 32) != 0;
  std::string stream;
  base64_maker maker(src, line_lengths[(flags >> 1) & 3], flags & 1 ? "\n" : "\r\n");
  maker.make(stream, STREAM_MAX);

  const decode_outcome want = run_decoder(base64_decode_ref_marked, stream, plan, follow_marks);
  FUZZ_CHECK(TARGET, want.status >= DECODE_DONE && want.status <= DECODE_DAMAGED);
  ++base64_status_seen[want.status];
  for (vector_path path : base64_vector_paths()) {
    const decode_outcome got = run_decoder(
        [path](line_reader &in, output_buffer &out, std::int16_t *status, article_order *marks) {
          base64_decode_via(path, in, out, status, marks);
        },
        stream, plan, follow_marks);
    FUZZ_CHECK(TARGET, got.status == want.status);
    FUZZ_CHECK(TARGET, got.output == want.output);
    FUZZ_CHECK(TARGET, got.pos == want.pos && got.avail == want.avail);
    FUZZ_CHECK(TARGET, got.held == want.held);
    FUZZ_CHECK(TARGET, got.error == want.error);
    FUZZ_CHECK(TARGET, got.log == want.log);
    FUZZ_CHECK(TARGET, got.in_order == want.in_order);
  }
}

// ---- 4: the yEnc decoder -------------------------------------------------

// The yEnc program. Each step is one byte, with its operands behind it:
//   0  the next part of the posting at hand, whole and right: =ybegin,
//      =ypart, data lines, =yend with the CRCs; a new posting (0 to 65535
//      bytes in 1 to 4 parts, lines of 1 to 256 characters or up to 30000)
//      when none is at hand
//   1  0 to 127 raw bytes taken from the input as they stand
//   2  one byte of what was made set to '=', '.', CR, LF, 'y' or another
//   3  a data line that begins with one or two dots
//   4  a text or header line
//   5  a keyword line, right or mangled
//   6  1 to 64 bytes cut from the end
class yenc_maker {
 public:
  explicit yenc_maker(byte_source &src) : src_(src) {}

  void make(std::string &out, std::size_t limit) {
    out_ = &out;
    while (src_.left() > 0 && out.size() < limit) {
      switch (src_.take() % 7) {
        case 0:
          next_part();
          break;
        case 1: {
          const std::size_t n = std::min<std::size_t>(src_.take() % 128, src_.left());
          out.append(reinterpret_cast<const char *>(src_.at), n);
          src_.at += n;
          break;
        }
        case 2: {
          static const char values[] = {'=', '.', '\r', '\n', 'y', 'A', '\0', ' '};
          const std::size_t at = src_.take16() | std::size_t{src_.take()} << 16;
          const char value = values[src_.take() % 8];
          if (!out.empty()) out[at % out.size()] = value;
          break;
        }
        case 3:
          out += src_.take() & 1 ? ".." : ".";
          out += "ab=}c";
          eol();
          break;
        case 4: {
          static const char *const lines[] = {"Subject: a file (1/2)", "", "=yend size=3",
                                              "-- ", "=ypart begin=1 end=3", "=y"};
          out += lines[src_.take() % 6];
          eol();
          break;
        }
        case 5: {
          static const char *const lines[] = {
              "=ybegin line=128 size=3 name=x", "=ybegin part=1 total=2 size=6 name=x",
              "=ybegin part=2 size=6 name=x",   "=ypart begin=1 end=3",
              "=ypart begin=4 end=6",           "=yend size=3 crc32=12345678",
              "=yend size=3 part=1 pcrc32=0",   "=yend size=x",
              "=ybegin size=3",                 "=yfoo"};
          out += lines[src_.take() % 10];
          eol();
          break;
        }
        default: {
          const std::size_t n = std::min<std::size_t>(1 + src_.take() % 64, out.size());
          out.resize(out.size() - n);
          break;
        }
      }
    }
  }

 private:
  void eol() {
    const int kind = eol_kind_ == 3 ? static_cast<int>(next() % 3) : eol_kind_;
    *out_ += kind == 0 ? "\r\n" : kind == 1 ? "\n" : "\r";
  }

  unsigned next() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
  }

  static std::uint32_t crc_of(const std::string &s) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
  }

  void next_part() {
    if (part_ == parts_) {
      const std::size_t size = src_.take16();
      parts_ = size < 4 ? 1 : 1 + src_.take() % 4;
      const int op = src_.take();
      line_ = op < 224 ? 1 + op % 256 : 1 + src_.take16() % 30000;
      payload_.resize(size);
      for (char &c : payload_) c = static_cast<char>(next() >> 24);
      part_ = 0;
    }
    ++part_;
    const std::size_t size = payload_.size();
    const std::size_t begin = (part_ - 1) * size / parts_, end = part_ * size / parts_;
    const std::string data = payload_.substr(begin, end - begin);
    std::string &out = *out_;
    char text[160];
    if (parts_ == 1) std::snprintf(text, sizeof text, "=ybegin line=%d size=%zu name=a b", line_, size);
    else
      std::snprintf(text, sizeof text, "=ybegin part=%zu total=%zu line=%d size=%zu name=a b",
                    part_, parts_, line_, size);
    out += text;
    eol();
    if (parts_ > 1) {
      std::snprintf(text, sizeof text, "=ypart begin=%zu end=%zu", begin + 1, end);
      out += text;
      eol();
    }
    int column = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      const unsigned char o = static_cast<unsigned char>(data[i] + 42);
      if (o == 0 || o == '\n' || o == '\r' || o == '=' || (column == 0 && o == '.')) {
        out += '=';
        out += static_cast<char>(o + 64);
        column += 2;
      } else {
        out += static_cast<char>(o);
        ++column;
      }
      if (column >= line_) {
        eol();
        column = 0;
      }
    }
    if (column != 0) eol();
    std::snprintf(text, sizeof text, "=yend size=%zu part=%zu pcrc32=%08x", data.size(), part_,
                  crc_of(data));
    out += text;
    if (part_ == parts_) {
      std::snprintf(text, sizeof text, " crc32=%x", crc_of(payload_));
      out += text;
    }
    eol();
  }

 public:
  int eol_kind_ = 0;  // 0 CR LF, 1 LF, 2 CR, 3 any of them, line by line

 private:
  byte_source &src_;
  std::string *out_ = nullptr;
  std::string payload_;
  std::size_t parts_ = 0, part_ = 0;
  int line_ = 128;
  std::uint32_t rng_ = 2463534242u;
};

void yenc_pair(byte_source &src) {
  const std::uint8_t flags = src.take();
  decode_plan plan;
  plan.write_fault = (flags >> 2) & 3;
  plan.write_nth = 1 + src.take() % 4;
  plan.reads.take(src, src.take() % 16);
  std::string stream;
  yenc_maker maker(src);
  maker.eol_kind_ = flags & 3;
  maker.make(stream, STREAM_MAX);

  const auto plain = [](line_reader &in, output_buffer &out, std::int16_t *status,
                        article_order *) { yenc_decode_ref(in, out, status); };
  const decode_outcome want = run_decoder(plain, stream, plan, false);
  FUZZ_CHECK(TARGET, want.status >= DECODE_DONE && want.status <= DECODE_BAD_SIZE &&
                         want.status != DECODE_DAMAGED + 1);
  ++yenc_status_seen[want.status];
  for (vector_path path : runnable_vector_paths()) {
    const decode_outcome got = run_decoder(
        [path](line_reader &in, output_buffer &out, std::int16_t *status, article_order *) {
          yenc_decode_via(path, in, out, status);
        },
        stream, plan, false);
    FUZZ_CHECK(TARGET, got.status == want.status);
    FUZZ_CHECK(TARGET, got.output == want.output);
    FUZZ_CHECK(TARGET, got.pos == want.pos && got.avail == want.avail);
    FUZZ_CHECK(TARGET, got.held == want.held);
    FUZZ_CHECK(TARGET, got.error == want.error);
    FUZZ_CHECK(TARGET, got.log == want.log);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  reader.in_buf = io_alloc(IO_BUF_SIZE);
  writer.out_buf = io_alloc(OUT_BUF_SIZE);
  // The streams are far shorter than a batch of the program's: batches of
  // 24 KiB let their writes fall inside and between lines.
  writer.flush_mark = 24 * 1024 - 1;
  // The merger's console text is compared, so standard output goes to a
  // memory file (libFuzzer reports on standard error).
  std::fflush(stdout);
  console = memory_file(3, nullptr, 0);
  if (dup2(console, STDOUT_FILENO) < 0) fuzz_fail(TARGET, "dup2");
  home = fs::current_path();
  std::string tmpl = (fs::temp_directory_path() / "quilta-diff-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) fuzz_fail(TARGET, "mkdtemp");
  base = tmpl;
  std::atexit(remove_base);
  return 0;
}

extern "C" int quilta_replay_done() {
  int missing = 0;
  const auto need = [&missing](bool reached, const char *what) {
    if (reached) return;
    std::fprintf(stderr, "%s: no input of the corpus %s\n", TARGET, what);
    ++missing;
  };
  need(pair_seen[0] > 0, "compares the line readers");
  need(pair_seen[1] > 0, "compares the decoders");
  need(pair_seen[2] > 0, "compares the mergers");
  need(pair_seen[3] > 0, "compares the base64 decoders");
  static const char *const statuses[] = {
      "ends its decoding done", "ends its decoding on a failed read",
      "ends its decoding on a failed write", "ends its decoding without an end line",
      "ends its decoding on a damaged line"};
  for (int s = 0; s < 5; ++s) need(status_seen[s] > 0, statuses[s]);
  for (int s = 0; s < 5; ++s)
    need(base64_status_seen[s] > 0, (std::string("in base64 ") + statuses[s]).c_str());
  need(marks_in_order > 0, "follows part marks that come in order");
  need(marks_out_of_order > 0, "follows part marks that come out of order");
  need(merges_done > 0, "merges a set");
  need(merges_failed > 0, "fails a merge");
  need(pair_seen[4] > 0, "compares the yEnc decoders");
  static const struct {
    int status;
    const char *what;
  } yenc_statuses[] = {
      {DECODE_DONE, "decodes yEnc done"},
      {DECODE_INPUT_FAILED, "ends a yEnc decode on a failed read"},
      {DECODE_OUTPUT_FAILED, "ends a yEnc decode on a failed write"},
      {DECODE_NO_END, "ends a yEnc decode without =yend"},
      {DECODE_DAMAGED, "ends a yEnc decode on a keyword line it cannot read"},
      {DECODE_PARTS_WRONG, "ends a yEnc decode on parts out of order"},
      {DECODE_BAD_CRC, "ends a yEnc decode on a wrong CRC"},
      {DECODE_BAD_SIZE, "ends a yEnc decode on a wrong size"},
  };
  for (const auto &s : yenc_statuses) need(yenc_status_seen[s.status] > 0, s.what);
  return missing == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  byte_source src{data, data + size};
  const int pair = src.take() % 5;
  ++pair_seen[pair];
  if (pair == 0) lines_pair(src);
  else if (pair == 1) decode_pair(src);
  else if (pair == 2) merge_pair(src);
  else if (pair == 3) base64_pair(src);
  else yenc_pair(src);
  return 0;
}
