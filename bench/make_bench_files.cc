// Writes the benchmark's inputs from a fixed seed: a random payload, the
// payload as one uu file and as one xx file (CR LF lines), and the uu file
// split into mail-like pieces PART.001 ... with headers and end-of-part
// lines. With --twins it also writes the same inputs with LF line ends, and
// the uu file in the space style (spaces for 0 rather than grave accents)
// with the trailing spaces of its lines removed, as a mailer leaves it, in
// CR LF and in LF. Everything is made in one streaming pass, so a payload of
// several hundred MiB needs no more memory than a small one. The encoder is
// written from the line formats alone, apart from the decoders it feeds.
//
//   make_bench_files [--twins] DIR MIB [PIECES [SEED]]
//
// DIR/payload.bin, DIR/single.uue, DIR/single.xxe, DIR/pieces/PART.nnn;
// with --twins also DIR/single_lf.uue, DIR/single_lf.xxe, DIR/pieces_lf/,
// DIR/stripped.uue and DIR/stripped_lf.uue.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Name on every begin line: the decoders create it in their directory.
constexpr const char *OUTPUT_NAME = "PAYLOAD.BIN";
constexpr std::size_t LINE_BYTES = 45;
// Payload bytes per generated chunk: whole data lines only.
constexpr std::size_t CHUNK_BYTES = LINE_BYTES * 4096;

// splitmix64: fast, and the same stream on every machine for one seed.
struct random_stream {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

const char XX_CHARS[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

char uu_char(unsigned value) {
  value &= 63;
  return value == 0 ? '`' : static_cast<char>(value + 32);
}

// The older uu style: a space for 0, which mailers and editors strip at the
// end of a line.
char uu_space_char(unsigned value) { return static_cast<char>((value & 63) + 32); }

char xx_char(unsigned value) { return XX_CHARS[value & 63]; }

// One data line of n payload bytes, without its line end.
template <typename CharOf>
void encode_line(const unsigned char *src, std::size_t n, CharOf char_of, std::string &out) {
  out += char_of(static_cast<unsigned>(n));
  for (std::size_t g = 0; g < n; g += 3) {
    unsigned b0 = src[g];
    unsigned b1 = g + 1 < n ? src[g + 1] : 0;
    unsigned b2 = g + 2 < n ? src[g + 2] : 0;
    out += char_of(b0 >> 2);
    out += char_of(b0 << 4 | b1 >> 4);
    out += char_of(b1 << 2 | b2 >> 6);
    out += char_of(b2);
  }
}

FILE *open_out(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return f;
}

void put(FILE *f, const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    std::perror("write");
    std::exit(1);
  }
}

void close_out(FILE *f) {
  if (std::fclose(f) != 0) {
    std::perror("close");
    std::exit(1);
  }
}

// How one output file writes its lines: the line end, and whether trailing
// spaces are removed first (the stripped space-style file).
struct line_style {
  const char *eol;
  bool strip;
};

constexpr line_style CRLF{"\r\n", false};
constexpr line_style LF{"\n", false};

void put_line(const std::string &line, line_style style, std::string &out) {
  std::size_t len = line.size();
  if (style.strip)
    while (len > 0 && line[len - 1] == ' ') --len;
  out.append(line, 0, len);
  out += style.eol;
}

std::string piece_header(int p, int count, const char *eol) {
  const std::string e = eol;
  std::string h;
  h += "Path: news.example!not-for-mail" + e;
  h += "From: sender@example.org (A Sender)" + e;
  h += "Message-ID: <bench" + std::to_string(p) + ".x@example.org>" + e;
  h += "MIME-Version: 1.0" + e;
  h += "Subject: " + std::string(OUTPUT_NAME) + " (" + std::to_string(p) + "/" +
       std::to_string(count) + ")" + e + e;
  h += "part " + std::to_string(p) + " of " + std::to_string(count) + e + e;
  return h;
}

std::string piece_trailer(int p, const char *eol) {
  const std::string e = eol;
  return "--- end of part " + std::to_string(p) + " ---" + e + "-- " + e + "A signature line" + e;
}

// Writes the pieces' files as the uu lines stream past: line k of the data
// (the zero-length line included) goes into piece k / per_piece + 1.
class piece_writer {
 public:
  piece_writer(const std::string &dir, int count, std::size_t lines, const char *eol)
      : dir_(dir), eol_(eol), count_(count), per_piece_((lines + count - 1) / count) {
    if (static_cast<std::size_t>(count - 1) * per_piece_ >= lines) {
      std::fprintf(stderr, "payload too small for %d pieces\n", count);
      std::exit(2);
    }
    mkdir(dir_.c_str(), 0777);
    open_piece(1);
    put(file_, "begin 644 " + std::string(OUTPUT_NAME) + eol_);
  }

  // line comes without its line end.
  void add_line(const std::string &line) {
    if (in_piece_ == per_piece_ && piece_ < count_) {
      flush();
      put(file_, piece_trailer(piece_, eol_));
      close_out(file_);
      open_piece(piece_ + 1);
    }
    buf_ += line;
    buf_ += eol_;
    ++in_piece_;
    if (buf_.size() >= 1 << 16) flush();
  }

  void finish() {
    buf_ += "end";
    buf_ += eol_;
    buf_ += piece_trailer(piece_, eol_);
    flush();
    close_out(file_);
  }

 private:
  void flush() {
    if (buf_.empty()) return;
    put(file_, buf_);
    buf_.clear();
  }

  void open_piece(int p) {
    char name[32];
    std::snprintf(name, sizeof name, "/PART.%03d", p);
    file_ = open_out(dir_ + name);
    put(file_, piece_header(p, count_, eol_));
    piece_ = p;
    in_piece_ = 0;
  }

  std::string dir_;
  const char *eol_;
  int count_;
  std::size_t per_piece_;
  FILE *file_ = nullptr;
  int piece_ = 0;
  std::size_t in_piece_ = 0;
  std::string buf_;
};

// One single-file input: its file, how it writes lines, which encoding of
// the line it takes, and the text of the current chunk.
struct single_file {
  enum alphabet { UU, UU_SPACE, XX };
  FILE *file;
  line_style style;
  alphabet abc;
  std::string text;
};

}  // namespace

int main(int argc, char **argv) {
  const bool twins = argc > 1 && std::strcmp(argv[1], "--twins") == 0;
  if (twins) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_bench_files [--twins] DIR MIB [PIECES [SEED]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  const int pieces = argc > 3 ? std::atoi(argv[3]) : 200;
  random_stream rng{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 6};
  if (size == 0 || pieces < 1 || pieces > 999) {
    std::fprintf(stderr, "make_bench_files: bad size or piece count\n");
    return 2;
  }
  mkdir(dir.c_str(), 0777);

  FILE *payload = open_out(dir + "/payload.bin");
  std::vector<single_file> singles{{open_out(dir + "/single.uue"), CRLF, single_file::UU, {}},
                                   {open_out(dir + "/single.xxe"), CRLF, single_file::XX, {}}};
  if (twins) {
    singles.push_back({open_out(dir + "/single_lf.uue"), LF, single_file::UU, {}});
    singles.push_back({open_out(dir + "/single_lf.xxe"), LF, single_file::XX, {}});
    singles.push_back({open_out(dir + "/stripped.uue"), {"\r\n", true}, single_file::UU_SPACE, {}});
    singles.push_back({open_out(dir + "/stripped_lf.uue"), {"\n", true}, single_file::UU_SPACE, {}});
  }
  const std::size_t data_lines = (size + LINE_BYTES - 1) / LINE_BYTES + 1;
  std::vector<piece_writer> piece_sets;
  piece_sets.reserve(2);
  piece_sets.emplace_back(dir + "/pieces", pieces, data_lines, CRLF.eol);
  if (twins) piece_sets.emplace_back(dir + "/pieces_lf", pieces, data_lines, LF.eol);
  for (single_file &s : singles) put(s.file, "begin 644 " + std::string(OUTPUT_NAME) + s.style.eol);

  std::vector<unsigned char> chunk(CHUNK_BYTES);
  std::string line[3];
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(CHUNK_BYTES, size - done);
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t r = rng.next();
      for (std::size_t k = 0; k < 8 && i + k < n; ++k)
        chunk[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    if (std::fwrite(chunk.data(), 1, n, payload) != n) {
      std::perror("write");
      return 1;
    }
    for (single_file &s : singles) s.text.clear();
    for (std::size_t at = 0; at < n; at += LINE_BYTES) {
      const std::size_t len = std::min(LINE_BYTES, n - at);
      for (std::string &l : line) l.clear();
      encode_line(chunk.data() + at, len, uu_char, line[single_file::UU]);
      encode_line(chunk.data() + at, len, xx_char, line[single_file::XX]);
      if (twins) encode_line(chunk.data() + at, len, uu_space_char, line[single_file::UU_SPACE]);
      for (single_file &s : singles) put_line(line[s.abc], s.style, s.text);
      for (piece_writer &p : piece_sets) p.add_line(line[single_file::UU]);
    }
    for (single_file &s : singles) put(s.file, s.text);
    done += n;
  }
  const std::string zero[3] = {std::string(1, uu_char(0)), std::string(1, uu_space_char(0)),
                               std::string(1, xx_char(0))};
  for (single_file &s : singles) {
    s.text.clear();
    put_line(zero[s.abc], s.style, s.text);
    put_line("end", s.style, s.text);
    put(s.file, s.text);
    close_out(s.file);
  }
  for (piece_writer &p : piece_sets) {
    p.add_line(zero[single_file::UU]);
    p.finish();
  }
  close_out(payload);
  return 0;
}
