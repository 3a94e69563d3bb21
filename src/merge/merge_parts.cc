// The part merger. Each piece passes through a search phase (headers up to
// the first full data line), a body phase (the data lines) and a tail phase
// (every line up to an end-of-part line, the end line or the piece's end).
#include "merge/merge_parts.h"

#include <cstdio>
#include <cstring>

#include "io/buffers.h"
#include "io/console.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/locate_begin.h"
#include "shell/errors.h"

namespace {

bool starts_with(const unsigned char *line, int len, const char *prefix) {
  int n = static_cast<int>(std::strlen(prefix));
  return len >= n && std::memcmp(line, prefix, static_cast<std::size_t>(n)) == 0;
}

// A character that uu data can hold: space to grave accent.
bool is_uu_char(unsigned char c) { return c >= 32 && c <= 96; }

bool is_xx_char(unsigned char c) {
  return c != 0 && std::strchr(xx_alphabet, c) != nullptr;
}

// The first full data line of a piece: its first byte is full_line_char and
// every byte up to its CR is a character of the encoding. Headers such as
// "Message-ID:" begin with 'M' too, and must not be taken for data.
bool is_first_data_line(const unsigned char *line, int len) {
  if (len < 1 || line[0] != full_line_char) return false;
  for (int i = 1; i < len && line[i] != '\r'; ++i) {
    if (!(xx_mode ? is_xx_char(line[i]) : is_uu_char(line[i]))) return false;
  }
  return true;
}

bool is_body_line(unsigned char first) {
  return first == full_line_char || first == zero_line_char;
}

// Copies the body lines that follow in in_buf, up to the first that is not
// a body line or does not lie whole in in_buf, as one put_line each would:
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
    const int len = buffered_line_len(src, static_cast<int>(src_end - src), MERGE_LINE_SIZE);
    if (len == 0) break;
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
// its name, as a record of how far the merge came; it is never decoded.
std::uint16_t fail_merge(std::int16_t part, std::int16_t merged, const char *name) {
  std::int16_t saved = last_error;
  if (part >= 0) file_close(part);
  if (merged >= 0) (void)file_commit(merged, false);
  last_error = saved;
  show_error(name);
  return 0;
}

// The merge itself; fast copies the body's buffered lines in runs and reads
// lines with get_line, the plain form reads every line with get_line_ref
// and copies it with its own put_line. With durable the merged file is on
// stable storage when the merge succeeds.
std::uint16_t merge(bool fast, bool durable) {
  const auto read_line = fast ? get_line : get_line_ref;
  unsigned char line[MERGE_LINE_SIZE];
  char part_name[128];
  std::uint16_t part_no = 0;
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
    if (first) {
      std::int32_t begin_at = 0;
      if (!locate_begin(part_name, reinterpret_cast<char *>(line), part, &begin_at, 1)) {
        file_close(part);
        return 0;
      }
      merged = file_create(MERGED_NAME);
      if (merged < 0) return fail_merge(part, -1, MERGED_NAME);
      if (file_seek(part, begin_at) != begin_at) return fail_merge(part, merged, part_name);
    }

    // Search phase: up to the first full data line. In the first piece the
    // begin line and the other lines starting with 'b' are kept.
    std::int16_t len;
    for (;;) {
      len = read_line(part, line, MERGE_LINE_SIZE);
      if (len < 0) return fail_merge(part, merged, part_name);
      if (len == 0) {
        last_error = ERR_NO_DATA;
        return fail_merge(part, merged, part_name);
      }
      if (is_first_data_line(line, len)) break;
      if (first && line[0] == 'b' && !put_line(merged, line, len))
        return fail_merge(part, merged, MERGED_NAME);
    }

    // Body phase: full and zero-length data lines without a break.
    while (len > 0 && is_body_line(line[0])) {
      if (!put_line(merged, line, len)) return fail_merge(part, merged, MERGED_NAME);
      if (fast && !copy_buffered_body(merged)) return fail_merge(part, merged, MERGED_NAME);
      len = read_line(part, line, MERGE_LINE_SIZE);
    }

    // Tail phase: everything up to an end-of-part line, the end line or the
    // piece's end. A failed read fails the merge: going on would decode a
    // merged file with lines missing and then delete the pieces.
    while (len > 0) {
      if (starts_with(line, len, "--- e")) break;
      if (!put_line(merged, line, len)) return fail_merge(part, merged, MERGED_NAME);
      if (starts_with(line, len, "end")) {
        end_seen = true;
        break;
      }
      len = read_line(part, line, MERGE_LINE_SIZE);
    }
    if (len < 0) return fail_merge(part, merged, part_name);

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

}  // namespace

std::uint16_t merge_parts(bool durable) { return merge(true, durable); }

std::uint16_t merge_parts() { return merge(true, false); }

std::uint16_t merge_parts_ref() { return merge(false, false); }
