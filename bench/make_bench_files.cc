// Writes the benchmark's inputs from a fixed seed: a random payload, the
// payload as one uu file and as one xx file (CR LF lines), and the uu file
// split into mail-like pieces PART.001 ... with headers and end-of-part
// lines. Everything is made in one streaming pass, so a payload of several
// hundred MiB needs no more memory than a small one. The encoder is written
// from the line formats alone, apart from the decoders it feeds.
//
//   make_bench_files DIR MIB [PIECES [SEED]]
//
// DIR/payload.bin, DIR/single.uue, DIR/single.xxe, DIR/pieces/PART.nnn
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

char xx_char(unsigned value) { return XX_CHARS[value & 63]; }

// One data line of n payload bytes with its CR LF.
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
  out += "\r\n";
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

std::string piece_header(int p, int count) {
  std::string h;
  h += "Path: news.example!not-for-mail\r\n";
  h += "From: sender@example.org (A Sender)\r\n";
  h += "Message-ID: <bench" + std::to_string(p) + ".x@example.org>\r\n";
  h += "MIME-Version: 1.0\r\n";
  h += "Subject: " + std::string(OUTPUT_NAME) + " (" + std::to_string(p) + "/" +
       std::to_string(count) + ")\r\n\r\n";
  h += "part " + std::to_string(p) + " of " + std::to_string(count) + "\r\n\r\n";
  return h;
}

std::string piece_trailer(int p) {
  return "--- end of part " + std::to_string(p) + " ---\r\n-- \r\nA signature line\r\n";
}

// Writes the pieces' files as the uu lines stream past: line k of the data
// (the zero-length line included) goes into piece k / per_piece + 1.
class piece_writer {
 public:
  piece_writer(const std::string &dir, int count, std::size_t lines)
      : dir_(dir), count_(count), per_piece_((lines + count - 1) / count) {
    if (static_cast<std::size_t>(count - 1) * per_piece_ >= lines) {
      std::fprintf(stderr, "payload too small for %d pieces\n", count);
      std::exit(2);
    }
    open_piece(1);
    put(file_, "begin 644 " + std::string(OUTPUT_NAME) + "\r\n");
  }

  void add_line(const std::string &line) {
    if (in_piece_ == per_piece_ && piece_ < count_) {
      flush();
      put(file_, piece_trailer(piece_));
      close_out(file_);
      open_piece(piece_ + 1);
    }
    buf_ += line;
    ++in_piece_;
    if (buf_.size() >= 1 << 16) flush();
  }

  void finish() {
    buf_ += "end\r\n";
    buf_ += piece_trailer(piece_);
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
    put(file_, piece_header(p, count_));
    piece_ = p;
    in_piece_ = 0;
  }

  std::string dir_;
  int count_;
  std::size_t per_piece_;
  FILE *file_ = nullptr;
  int piece_ = 0;
  std::size_t in_piece_ = 0;
  std::string buf_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_bench_files DIR MIB [PIECES [SEED]]\n");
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
  mkdir((dir + "/pieces").c_str(), 0777);

  FILE *payload = open_out(dir + "/payload.bin");
  FILE *uu = open_out(dir + "/single.uue");
  FILE *xx = open_out(dir + "/single.xxe");
  const std::string begin = "begin 644 " + std::string(OUTPUT_NAME) + "\r\n";
  put(uu, begin);
  put(xx, begin);
  const std::size_t data_lines = (size + LINE_BYTES - 1) / LINE_BYTES + 1;
  piece_writer parts(dir + "/pieces", pieces, data_lines);

  std::vector<unsigned char> chunk(CHUNK_BYTES);
  std::string uu_text, xx_text, line;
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
    uu_text.clear();
    xx_text.clear();
    for (std::size_t at = 0; at < n; at += LINE_BYTES) {
      const std::size_t len = std::min(LINE_BYTES, n - at);
      line.clear();
      encode_line(chunk.data() + at, len, uu_char, line);
      uu_text += line;
      parts.add_line(line);
      encode_line(chunk.data() + at, len, xx_char, xx_text);
    }
    put(uu, uu_text);
    put(xx, xx_text);
    done += n;
  }
  const std::string uu_zero = std::string(1, uu_char(0)) + "\r\n";
  put(uu, uu_zero + "end\r\n");
  put(xx, std::string(1, xx_char(0)) + "\r\nend\r\n");
  parts.add_line(uu_zero);
  parts.finish();
  close_out(payload);
  close_out(uu);
  close_out(xx);
  return 0;
}
