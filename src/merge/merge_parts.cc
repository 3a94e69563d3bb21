// The part merger. Each piece passes through a search phase (headers up to
// the first data line), a body phase (the data lines) and a tail phase
// (every line up to an end-of-part line, the end line or the piece's end).
// Every line written ends in CR LF, whatever end it had in the piece.
#include "merge/merge_parts.h"

#include <cstdio>
#include <cstring>

#include "io/buffers.h"
#include "io/console.h"
#include "io/data_line.h"
#include "io/errors.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/locate_begin.h"
#include "merge/part_mark.h"

namespace {

bool starts_with(const unsigned char *line, int len, const char *prefix) {
  int n = static_cast<int>(std::strlen(prefix));
  return len >= n && std::memcmp(line, prefix, static_cast<std::size_t>(n)) == 0;
}

// The size the first piece's begin line is read with.
constexpr int BEGIN_LINE_SIZE = BEGIN_WINDOW + 2;

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// The first full data line of a piece: its first byte is full_line_char,
// every byte up to its line end is a character of the encoding, and it is no
// longer than a full line may be. Headers such as "Message-ID:" begin with
// 'M' too, and must not be taken for data.
bool is_first_data_line(const unsigned char *line, int len) {
  if (len < 1 || line[0] != full_line_char) return false;
  int end = 1;
  for (; end < len && !is_line_end(line[end]); ++end) {
    if (!(xx_mode ? xx_value(line[end]) >= 0 : is_uu_char(line[end]))) return false;
  }
  while (end > 1 && line[end - 1] == ' ') --end;
  return end - 1 <= data_chars_allowed(45);
}

// The data line that carries no bytes, and ends the data.
bool is_zero_length_line(const unsigned char *line, int len) {
  const data_line_shape shape = data_line(line, len, xx_mode);
  return shape.fit == DATA_FITS && shape.count == 0;
}

// uu written with spaces for zero may end a short line in spaces that stand
// for zeros, and the data-line rule leaves them out; counted in, they fit.
// Spaces a mailer took away are not guessed at here: text in capitals is
// short uu too.
bool fits_with_its_spaces(const unsigned char *line, int len, const data_line_shape &shape) {
  if (xx_mode || shape.fit != DATA_SHORT || shape.grave) return false;
  int end = len;
  while (end > 0 && is_line_end(line[end - 1])) --end;
  for (int i = 1 + shape.chars; i < end; ++i)
    if (line[i] != ' ') return false;
  const int chars = end - 1;
  return chars >= data_chars_needed(shape.count) && chars <= data_chars_allowed(shape.count);
}

// A begin line, as a second copy of the first piece or another file's piece
// brings it: "begin ", the mode's digits and a blank.
bool is_begin_line(const unsigned char *line, int len) {
  if (!starts_with(line, len, "begin ")) return false;
  int i = 6;
  while (i < len && line[i] >= '0' && line[i] <= '9') ++i;
  return i > 6 && i < len && line[i] == ' ';
}

// Gives the line the CR LF end that every line of temp.uue has, in place,
// and returns its new length. A line whose CR or LF is missing (a CR LF pair
// split by a fill keeps only the CR) is at most one byte shorter than the
// size it was read with, and one without either at least two bytes shorter,
// so the buffer always has room.
int crlf_line(unsigned char *line, int len) {
  if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') return len;
  if (len >= 1 && is_line_end(line[len - 1])) --len;
  line[len] = '\r';
  line[len + 1] = '\n';
  return len + 2;
}

bool put_crlf_line(std::int16_t merged, unsigned char *line, int len) {
  return put_line(merged, line, crlf_line(line, len)) != 0;
}

// The marks a piece carries must fit its place: part k in PART.k, every
// piece counting the same n parts.
bool mark_fits(const part_mark &mark, std::uint16_t part_no, std::uint16_t *announced) {
  if (mark.k == 0) return true;
  if (mark.k != part_no || (*announced != 0 && mark.n != *announced)) return false;
  *announced = mark.n;
  return true;
}

bool is_body_line(unsigned char first) {
  return first == full_line_char || first == zero_line_char;
}

// Copies the body lines that follow in in_buf, up to the first that is not
// a body line, does not lie whole in in_buf or does not end in CR LF, as one
// put_line each would:
// they stand one after the other in in_buf, so a run of them is copied into
// out_buf at once, and only the line that put_line would not add below the
// mark goes through put_line itself, which writes out first. The line that
// stops the run stays unread. False when writing out failed.
// Benchmark before you change this: it copies nearly every line of a piece.
bool copy_buffered_body(std::int16_t merged) {
  const unsigned char full = full_line_char, zero = zero_line_char;
  const unsigned char *src = in_buf + in_pos;
  const unsigned char *const src_end = src + in_avail;
  const unsigned char *run = src;  // the lines taken since the last copy
  int held = out_len;              // out_len as put_line would see it
  bool ok = true;
  while (src != src_end && (*src == full || *src == zero)) {
    // The line as get_line would give it: its CR and LF must lie among the
    // buffered bytes, and within what the line buffer keeps whole. Other
    // line ends are mended one line at a time.
    const std::ptrdiff_t avail = src_end - src;
    const unsigned char *end =
        line_scan(src, static_cast<int>(avail < MERGE_LINE_SIZE - 1 ? avail : MERGE_LINE_SIZE - 1));
    if (end == nullptr || *end != '\r' || end + 1 == src_end || end[1] != '\n') break;
    const int len = static_cast<int>(end - src) + 2;
    if (held + len >= OUT_FLUSH_MARK && held != 0) {
      std::memcpy(out_buf + out_len, run, static_cast<std::size_t>(src - run));
      out_len = static_cast<std::uint16_t>(held);
      if (!put_line(merged, src, len)) {
        // The line was read, as get_line would have read it, before its copy failed.
        src += len;
        ok = false;
        break;
      }
      held = out_len;
      run = src + len;
    } else {
      held += len;
    }
    src += len;
  }
  if (ok) {
    std::memcpy(out_buf + out_len, run, static_cast<std::size_t>(src - run));
    out_len = static_cast<std::uint16_t>(held);
  }
  in_pos = static_cast<std::uint16_t>(src - in_buf);
  in_avail = static_cast<std::uint16_t>(src_end - src);
  return ok;
}

// Closes the files of a failed merge, keeping last_error across the closes,
// and prints the error line. What was written out of the merged file takes
// its name, as a record of how far the merge came, where no file has that
// name: a whole temp.uue, of a run before or of one that ran meanwhile, is
// never replaced by a partial one. It is never decoded.
std::uint16_t fail_merge(std::int16_t part, std::int16_t merged, const char *name) {
  std::int16_t saved = last_error;
  if (part >= 0) file_close(part);
  if (merged >= 0) (void)file_commit_new(merged);
  last_error = saved;
  show_error(name);
  return 0;
}

}  // namespace

std::uint16_t merge_parts_with(merge_line_reader read_line, bool fast, bool durable) {
  // The first piece's begin line is read whole, up to the window's size, so
  // that temp.uue holds the name as sent; every other line is read into
  // MERGE_LINE_SIZE bytes.
  unsigned char line[BEGIN_LINE_SIZE];
  // A data line that may be the first: it is, when the zero-length line
  // comes right behind it.
  unsigned char held[MERGE_LINE_SIZE];
  char begin_name[BEGIN_NAME_MAX + 1];
  char part_name[128];
  std::uint16_t part_no = 0;
  std::uint16_t announced = 0;  // the parts in all, as the first mark gave them
  std::int16_t merged = -1;
  bool end_seen = false;

  out_len = 0;
  while (!end_seen) {
    ++part_no;
    std::snprintf(part_name, sizeof part_name, "PART.%03u", static_cast<unsigned>(part_no));
    std::int16_t part = file_open(part_name);
    if (part < 0) return fail_merge(-1, merged, part_name);
    con_print("%s.. ", part_name);
    in_avail = 0;
    in_pos = 0;
    const bool first = part_no == 1;
    part_mark mark;
    if (first) {
      std::int32_t begin_at = 0;
      // The headers in front of the begin line are not read again: the
      // locator notes their marks.
      if (!locate_begin(part_name, begin_name, part, &begin_at, 1, &mark)) {
        file_close(part);
        return 0;
      }
      merged = file_create(MERGED_NAME);
      if (merged < 0) return fail_merge(part, -1, MERGED_NAME);
      if (file_seek(part, begin_at) != begin_at) return fail_merge(part, merged, part_name);
    }

    // Search phase: up to the first data line. That is a full data line; or
    // a line that fits its count with the zero-length line right behind it,
    // or the zero-length line with the end line behind it: all that the
    // last piece of a file cut after a full line holds, or a short file. In
    // the first piece the begin line and the other lines starting with 'b'
    // are kept; a later piece with a begin line is some other piece.
    std::int16_t len;
    int held_len = 0;
    bool held_zero = false, held_kept = false;
    bool at_begin_line = first;
    for (;;) {
      len = read_line(part, line, at_begin_line ? BEGIN_LINE_SIZE : MERGE_LINE_SIZE);
      at_begin_line = false;
      if (len < 0) return fail_merge(part, merged, part_name);
      if (len == 0) {
        last_error = ERR_NO_DATA;
        return fail_merge(part, merged, part_name);
      }
      if (held_len > 0 &&
          (is_zero_length_line(line, len) || (held_zero && starts_with(line, len, "end")))) {
        if (!held_kept && !put_crlf_line(merged, held, held_len))
          return fail_merge(part, merged, MERGED_NAME);
        break;
      }
      if (is_first_data_line(line, len)) break;
      if (!first && is_begin_line(line, len)) {
        last_error = ERR_PART_ORDER;
        return fail_merge(part, merged, part_name);
      }
      const data_line_shape shape = data_line(line, len, xx_mode);
      const bool fits = shape.fit == DATA_FITS || fits_with_its_spaces(line, len, shape);
      held_len = 0;
      if (fits && len <= MERGE_LINE_SIZE) {
        std::memcpy(held, line, static_cast<std::size_t>(len));
        held_len = len;
        held_zero = shape.count == 0;
      } else {
        // A line that can be data carries no mark.
        note_part_mark(line, len, &mark);
      }
      held_kept = first && line[0] == 'b';
      if (held_kept && !put_crlf_line(merged, line, len)) return fail_merge(part, merged, MERGED_NAME);
    }
    // From the first data line to the piece's end no byte may be NUL: a
    // download still being written, or preallocated, holds them. The bytes
    // read so far are looked at here, every later fill by the file layer.
    file_watch_nul(part);
    if (std::memchr(line, 0, static_cast<std::size_t>(len)) != nullptr ||
        std::memchr(in_buf + in_pos, 0, in_avail) != nullptr) {
      last_error = ERR_INPUT_FILE;
      return fail_merge(part, merged, part_name);
    }
    if (!mark_fits(mark, part_no, &announced)) {
      last_error = ERR_PART_ORDER;
      return fail_merge(part, merged, part_name);
    }

    // Body phase: full and zero-length data lines without a break.
    while (len > 0 && is_body_line(line[0])) {
      if (!put_crlf_line(merged, line, len)) return fail_merge(part, merged, MERGED_NAME);
      if (fast && !copy_buffered_body(merged)) return fail_merge(part, merged, MERGED_NAME);
      len = read_line(part, line, MERGE_LINE_SIZE);
    }

    // Tail phase: everything up to an end-of-part line, the end line or the
    // piece's end. A failed read fails the merge: going on would decode a
    // merged file with lines missing and then delete the pieces.
    while (len > 0) {
      if (starts_with(line, len, "--- e")) break;
      if (!first && is_begin_line(line, len)) {
        last_error = ERR_PART_ORDER;
        return fail_merge(part, merged, part_name);
      }
      if (!put_crlf_line(merged, line, len)) return fail_merge(part, merged, MERGED_NAME);
      if (starts_with(line, len, "end")) {
        end_seen = true;
        break;
      }
      len = read_line(part, line, MERGE_LINE_SIZE);
    }
    if (len < 0) return fail_merge(part, merged, part_name);
    if (len > 0 && !skip_to_end(part)) return fail_merge(part, merged, part_name);
    if (file_nul_seen()) {
      last_error = ERR_INPUT_FILE;
      return fail_merge(part, merged, part_name);
    }
    // The data ended before the last part that the marks announced.
    if (end_seen && announced > part_no) {
      last_error = ERR_PART_ORDER;
      return fail_merge(part, merged, part_name);
    }

    con_text(" done\n");
    file_close(part);
  }

  if (!put_byte(merged, 0, 1)) return fail_merge(-1, merged, MERGED_NAME);
  // A merged file that may not have reached the disk must not be decoded
  // and its pieces deleted.
  if (file_commit(merged, durable) != 0) {
    show_error(MERGED_NAME);
    return 0;
  }
  con_text("\n");
  return part_no;
}

std::uint16_t merge_parts(bool durable) {
  // One joining run per directory: a second one would read pieces this one
  // deletes, and write a temp.uue of its own.
  if (file_lock_set() != 0) {
    show_error("PART.001");
    return 0;
  }
  return merge_parts_with(get_line, true, durable);
}

std::uint16_t merge_parts() { return merge_parts_with(get_line, true, false); }
