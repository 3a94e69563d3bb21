// The split tool: reads every file named, cuts mailboxes into their
// messages, reads each article's part mark from its headers with the same
// reader the merger uses, checks that the marks make one whole set, and only
// then writes the pieces, each through the file layer so that none is ever
// left half-written and no file already there is replaced.
#include "split/split_articles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/buffers.h"
#include "io/console.h"
#include "io/errors.h"
#include "io/file_ops.h"
#include "format/part_mark.h"
#include "shell/program.h"

namespace {

constexpr const char *TOOL_NAME = "Quilta-split";

constexpr const char *NOTICE = "Puts saved articles in part order as PART.001, PART.002, ...";

constexpr const char *USAGE =
    "usage:\n  quilta-split [--] file...\n\n"
    "  Each file holds one saved article, or is a mailbox: its first line,\n"
    "  and the first line of every message in it, begins with \"From \".\n"
    "  The articles whose Subject: carries a part mark are written to\n"
    "  PART.001, PART.002, ... in part order; the others are left out.\n\n";

// Exit statuses, as the main program's.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// A line that begins a message of a mailbox.
constexpr char FROM_LINE[] = "From ";
constexpr std::size_t FROM_LINE_LEN = sizeof FROM_LINE - 1;

struct input_file {
  const char *name;    // as given on the command line
  std::string bytes;   // the whole file
  bool mailbox;        // its first line begins with "From "
};

struct article {
  std::size_t file_no;  // index into the files read
  std::size_t from;     // offset of its first byte in the file
  std::size_t len;      // bytes, its last line end included
  unsigned message_no;  // from 1 within a mailbox; 0 for a file of one article
  part_mark mark;       // k == 0 when its Subject: carries none
};

// The end of the line that begins at p: its first CR or LF, or end.
const unsigned char *line_end(const unsigned char *p, const unsigned char *end) {
  while (p != end && *p != '\n' && *p != '\r') ++p;
  return p;
}

// Where the next line begins after the line end at p (CR LF is one end).
const unsigned char *past_line_end(const unsigned char *p, const unsigned char *end) {
  if (p == end) return end;
  if (*p == '\r' && p + 1 != end && p[1] == '\n') return p + 2;
  return p + 1;
}

bool is_from_line(const unsigned char *p, const unsigned char *end) {
  return static_cast<std::size_t>(end - p) >= FROM_LINE_LEN &&
         std::memcmp(p, FROM_LINE, FROM_LINE_LEN) == 0;
}

// Reads the whole file into in->bytes in fills of IO_BUF_SIZE; false with
// last_error set when it cannot be opened or read.
bool read_whole(input_file *in) {
  const std::int16_t handle = file_open(in->name);
  if (handle < 0) return false;
  for (;;) {
    const std::size_t held = in->bytes.size();
    in->bytes.resize(held + IO_BUF_SIZE);
    const int got = file_read(handle, in->bytes.data() + held, IO_BUF_SIZE);
    in->bytes.resize(held + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      const std::int16_t failed = last_error;
      file_close(handle);
      last_error = failed;
      return false;
    }
    if (got == 0) break;
  }
  // Nothing of it is written back, so a failed close loses nothing read.
  file_close(handle);
  return true;
}

// The mark of the article in [p, end): its Subject's, read off the lines up
// to the empty line that ends the headers. The text below the headers may
// quote other Subject: lines, and a mark anywhere but in the Subject is
// not taken.
part_mark subject_mark(const unsigned char *p, const unsigned char *end) {
  part_mark_reader reader;
  while (p != end) {
    const unsigned char *stop = line_end(p, end);
    if (stop == p) break;  // the empty line: the body follows
    // A header line longer than an int is no header a reader would keep.
    const std::size_t len = static_cast<std::size_t>(stop - p);
    reader.line(p, len > 1u << 30 ? 1 << 30 : static_cast<int>(len));
    p = past_line_end(stop, end);
  }
  const part_mark mark = reader.mark();
  return mark.from_subject ? mark : part_mark{};
}

// Adds the articles of file file_no: the file itself, or each message of a
// mailbox, from its "From " line to the next one.
void find_articles(const std::vector<input_file> &files, std::size_t file_no,
                   std::vector<article> *articles) {
  const input_file &in = files[file_no];
  const auto *const base = reinterpret_cast<const unsigned char *>(in.bytes.data());
  const unsigned char *const end = base + in.bytes.size();
  if (!in.mailbox) {
    articles->push_back({file_no, 0, in.bytes.size(), 0, subject_mark(base, end)});
    return;
  }
  // The first line is a "From " line: every message begins at one.
  const unsigned char *start = base;
  unsigned message_no = 0;
  const unsigned char *p = past_line_end(line_end(base, end), end);
  for (;;) {
    if (p == end || is_from_line(p, end)) {
      articles->push_back({file_no, static_cast<std::size_t>(start - base),
                           static_cast<std::size_t>(p - start), ++message_no,
                           subject_mark(start, p)});
      if (p == end) return;
      start = p;
    }
    p = past_line_end(line_end(p, end), end);
  }
}

// How an article is named in what the tool prints: its file, and in a
// mailbox the message's number.
std::string article_name(const std::vector<input_file> &files, const article &a) {
  std::string name = files[a.file_no].name;
  if (a.message_no != 0) name += ", message " + std::to_string(a.message_no);
  return name;
}

std::string part_file_name(unsigned k) {
  char name[16];
  std::snprintf(name, sizeof name, "PART.%03u", k);
  return name;
}

void show_own_error(const std::string &name, const std::string &message) {
  con_print("\r%s: %s\n", name.c_str(), message.c_str());
}

// Sorts the marked articles into slot k of part k of n, from 1; false after
// an error line for each article that does not fit one set: marks of
// another n than the first marked article's, a part that came before, or a
// part no article carries. No marked article at all is an error too.
bool order_parts(const std::vector<input_file> &files, const std::vector<article> &articles,
                 std::vector<const article *> *slots) {
  const article *first = nullptr;
  bool whole = true;
  for (const article &a : articles) {
    if (a.mark.k == 0) {
      con_print("%s: no part mark in its Subject, left out\n", article_name(files, a).c_str());
      continue;
    }
    char part[64];
    std::snprintf(part, sizeof part, "Part %u of %u", static_cast<unsigned>(a.mark.k),
                  static_cast<unsigned>(a.mark.n));
    if (first == nullptr) {
      first = &a;
      slots->assign(a.mark.n + 1u, nullptr);
    }
    if (a.mark.n != first->mark.n) {
      char other[64];
      std::snprintf(other, sizeof other, "part %u of %u", static_cast<unsigned>(first->mark.k),
                    static_cast<unsigned>(first->mark.n));
      show_own_error(article_name(files, a),
                     std::string(part) + ", but " + article_name(files, *first) + " is " + other);
      whole = false;
    } else if (const article *before = (*slots)[a.mark.k]; before != nullptr) {
      show_own_error(article_name(files, a),
                     std::string(part) + " twice: also " + article_name(files, *before));
      whole = false;
    } else {
      (*slots)[a.mark.k] = &a;
    }
  }
  if (first == nullptr) {
    show_own_error(TOOL_NAME, "No article with a part mark in its Subject");
    return false;
  }
  // Each run of missing parts on one line.
  const unsigned n = first->mark.n;
  for (unsigned k = 1; k <= n; ++k) {
    if ((*slots)[k] != nullptr) continue;
    unsigned last = k;
    while (last < n && (*slots)[last + 1] == nullptr) ++last;
    char missing[96];
    if (last == k)
      std::snprintf(missing, sizeof missing, "Part %u of %u missing", k, n);
    else
      std::snprintf(missing, sizeof missing, "Parts %u-%u of %u missing", k, last, n);
    show_own_error(TOOL_NAME, missing);
    whole = false;
    k = last;
  }
  return whole;
}

// True when no file (matched ignoring case, as the main program finds its
// pieces) stands under any of the n names of the pieces; an error line for
// each one that does.
bool pieces_absent(unsigned n) {
  bool absent = true;
  for (unsigned k = 1; k <= n; ++k) {
    const std::string name = part_file_name(k);
    const std::int16_t handle = file_open(name.c_str());
    if (handle < 0 && last_error == DOS_FILE_NOT_FOUND) continue;
    if (handle >= 0) {
      file_close(handle);
      last_error = DOS_FILE_EXISTS;
    }
    // Anything else there (a directory, a file that cannot be read) is in
    // the way too, with its own message.
    show_error(name.c_str());
    absent = false;
  }
  return absent;
}

// Writes the bytes of a into a new file that takes name only where no file
// has it; false with last_error set, and no file made, on any failure.
bool write_piece(const std::string &name, const std::vector<input_file> &files, const article &a) {
  const std::int16_t handle = file_create(name.c_str());
  if (handle < 0) return false;
  const char *src = files[a.file_no].bytes.data() + a.from;
  const char *const src_end = src + a.len;
  while (src != src_end) {
    const std::size_t left = static_cast<std::size_t>(src_end - src);
    const std::int32_t count = static_cast<std::int32_t>(left < OUT_BUF_SIZE ? left : OUT_BUF_SIZE);
    const int put = file_write(handle, src, count);
    if (put != count) {
      // A short count is a full disk, which stores no error number.
      const std::int16_t failed = put < 0 ? last_error : ERR_OUTPUT_FILE;
      file_close(handle);
      last_error = failed;
      return false;
    }
    src += count;
  }
  return file_commit_new(handle) == 0;
}

// Writes PART.001 to PART.<n> in part order. After a failure the pieces
// already written are deleted again: a set cut short would only be refused
// by the main program, and would stand in the way of the next try.
bool write_pieces(const std::vector<input_file> &files, const std::vector<const article *> &slots) {
  const unsigned n = static_cast<unsigned>(slots.size() - 1);
  for (unsigned k = 1; k <= n; ++k) {
    const std::string name = part_file_name(k);
    if (!write_piece(name, files, *slots[k])) {
      show_error(name.c_str());
      for (unsigned done = 1; done < k; ++done)
        if (file_delete(part_file_name(done).c_str()) != 0) show_error(part_file_name(done).c_str());
      return false;
    }
    con_print("%s --> %s\n", article_name(files, *slots[k]).c_str(), name.c_str());
  }
  return true;
}

// The run itself; split_main adds what the console met.
int run_split(int argc, char **argv) {
  con_print("\r%s %u.%02u\n%s\n\n", TOOL_NAME, PROGRAM_VERSION >> 8, PROGRAM_VERSION & 0xFF,
            NOTICE);
  // The command line first: a mistyped switch anywhere ends the run before
  // any file is read.
  std::vector<input_file> files;
  bool mistyped = false, usage_asked = false, version_asked = false, names_only = false;
  for (int k = 1; k < argc; ++k) {
    const char *arg = argv[k];
    if (!names_only && std::strcmp(arg, "--") == 0) {
      names_only = true;
    } else if (!names_only && asks_for_usage(arg)) {
      usage_asked = true;
    } else if (!names_only && names_match(arg, "--version")) {
      version_asked = true;
    } else if (!names_only && arg[0] == '-') {
      mistyped = true;
    } else {
      files.push_back({arg, {}, false});
    }
  }
  if (mistyped || (files.empty() && !usage_asked && !version_asked)) {
    con_text(USAGE);
    return EXIT_USAGE;
  }
  if (usage_asked) {
    con_text(USAGE);
    return EXIT_DONE;
  }
  // The banner, already printed, is the version.
  if (version_asked) return EXIT_DONE;

  std::vector<article> articles;
  for (std::size_t file_no = 0; file_no < files.size(); ++file_no) {
    input_file &in = files[file_no];
    if (!read_whole(&in)) {
      show_error(in.name);
      return EXIT_FAILED;
    }
    const auto *const base = reinterpret_cast<const unsigned char *>(in.bytes.data());
    in.mailbox = is_from_line(base, base + in.bytes.size());
    find_articles(files, file_no, &articles);
  }
  std::vector<const article *> slots;
  if (!order_parts(files, articles, &slots)) return EXIT_FAILED;
  if (!pieces_absent(static_cast<unsigned>(slots.size() - 1))) return EXIT_FAILED;
  return write_pieces(files, slots) ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int split_main(int argc, char **argv) {
  io_start();
  (void)con_take_failure();
  const int status = run_split(argc, argv);
  // Text that never reached standard output is a failure the caller must
  // see, though the pieces were written.
  return con_take_failure() && status == EXIT_DONE ? EXIT_FAILED : status;
}
