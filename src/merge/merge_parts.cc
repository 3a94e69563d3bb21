// The part merger. Each piece passes through a search phase (headers up to
// the first data line), a body phase (the data lines) and a tail phase
// (every line up to an end-of-part line, the end line or the piece's end).
// Every line written ends in CR LF, whatever end it had in the piece.
#include "merge/merge_parts.h"

#include <cstdio>
#include <cstring>

#include "format/base64_line.h"
#include "format/data_line.h"
#include "format/locate_begin.h"
#include "format/mime_partial.h"
#include "format/mime_walk.h"
#include "format/part_mark.h"
#include "io/buffers.h"
#include "io/console.h"
#include "io/errors.h"
#include "io/file_ops.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"
#include "merge/yenc_pieces.h"

namespace {

bool starts_with(const unsigned char *line, int len, const char *prefix) {
  int n = static_cast<int>(std::strlen(prefix));
  return len >= n && std::memcmp(line, prefix, static_cast<std::size_t>(n)) == 0;
}

// The size the first piece's begin line is read with.
constexpr int BEGIN_LINE_SIZE = BEGIN_WINDOW + 2;

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// The data line that carries no bytes, and ends the data.
bool is_zero_length_line(const data_line_shape &shape) {
  return shape.fit == DATA_FITS && shape.count == 0;
}

// uu written with spaces for zero may end a short line in spaces that stand
// for zeros, and the data-line rule leaves them out; counted in, they fit,
// whatever blanks a mailer added behind them. Spaces a mailer took away are
// not guessed at here: text in capitals is short uu too.
bool fits_with_its_spaces(const data_line_shape &shape, std::int16_t xx) {
  if (xx || shape.fit != DATA_SHORT || shape.grave) return false;
  return shape.chars + shape.blanks >= data_chars_needed(shape.count);
}

// A begin line, as a second copy of the first piece or another file's piece
// brings it, by the locator's rule: with a mode or without one. In a set of
// uu or xx pieces a begin-base64 line is text, as it always was there.
bool is_begin_line(const encoding_profile &profile, const unsigned char *line, int len) {
  bool base64 = false;
  return begin_name_start(line, len, &base64) >= 0 && (profile.base64 != 0 || !base64);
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

bool put_crlf_line(output_buffer &out, unsigned char *line, int len) {
  return put_line(out, line, crlf_line(line, len)) != 0;
}

// The marks a piece carries must fit its place: part k in PART.k, every
// piece counting the same n parts. Marks are all or none: a piece without
// one in a marked set may be a foreign article, whose lines would be joined
// as data; it fails where it stands, or at the first marked piece behind it.
bool mark_fits(const part_mark &mark, std::uint16_t part_no, std::uint16_t *announced,
               bool *unmarked) {
  if (mark.k == 0) {
    *unmarked = true;
    return *announced == 0;
  }
  if (*unmarked || mark.k != part_no || (*announced != 0 && mark.n != *announced)) return false;
  *announced = mark.n;
  return true;
}

bool is_body_line(const encoding_profile &profile, unsigned char first) {
  return first == profile.full_line_char || first == profile.zero_line_char;
}

// Copies the full data lines that follow in in_buf, up to the first that is
// not one, does not lie whole in in_buf or ends in a CR alone, as one
// put_line each would. A full data line here is one as encoders write it:
// the count of 45 bytes, 60 or 61 characters of the encoding, CR LF or LF
// alone; every other line is judged one at a time. A run of CR LF lines
// stands in in_buf as temp.uue will hold it, so it is copied into out_buf
// at once; an LF line is copied alone and given the CR LF that every line
// of temp.uue has. Only the line that put_line would not add below the mark
// goes through put_line itself, which writes out first. The line that stops
// the run stays unread. Sets *copied when it took a line and *grave when
// one held a grave accent; false when writing out failed.
// Benchmark before you change this: it copies nearly every line of a piece.
bool copy_buffered_body(line_reader &in, output_buffer &out, const encoding_profile &profile,
                        bool *copied, bool *grave, bool stop_at_grave) {
  const unsigned char full = profile.full_line_char;
  const std::int16_t xx = profile.xx_mode;
  const unsigned char *src = in.in_buf + in.in_pos;
  const unsigned char *const src_end = src + in.in_avail;
  const unsigned char *run = src;  // the CR LF lines taken since the last copy
  const unsigned char *const start = src;
  int filled = out.out_len;        // out_len as put_line would see it
  // Held in locals: a store into out_buf could change them, as far as the
  // compiler knows, and they would be loaded again for every line.
  const int mark = out.flush_mark;
  unsigned char *const buf = out.out_buf;
  bool ok = true;
  bool graves = false;
  // The line's characters, 60 or 61 of the encoding, hold no CR or LF (both
  // are foreign to it), so a line end right behind them ends the line
  // exactly where get_line would end it; no scan for the line end is
  // needed. A CR alone, and every other line end, is mended one line at a
  // time.
  constexpr int FULL_CHARS = FULL_LINE_CHARS;
  while (src_end - src >= FULL_CHARS + 2 && *src == full) {
    // The line end behind 60 characters, or behind 61. CR LF is looked for
    // first, so that a piece of CR LF lines pays nothing for LF ones.
    const std::ptrdiff_t left = src_end - src;
    int chars;
    bool lf_only;
    if (left >= FULL_CHARS + 3 && src[FULL_CHARS + 1] == '\r' && src[FULL_CHARS + 2] == '\n')
        [[likely]] {
      chars = FULL_CHARS;
      lf_only = false;
    } else if (src[FULL_CHARS + 1] == '\n') {
      chars = FULL_CHARS;
      lf_only = true;
    } else if (left >= FULL_CHARS + 4 && src[FULL_CHARS + 2] == '\r' &&
               src[FULL_CHARS + 3] == '\n') {
      chars = FULL_CHARS + 1;
      lf_only = false;
    } else if (left >= FULL_CHARS + 3 && src[FULL_CHARS + 2] == '\n') {
      chars = FULL_CHARS + 1;
      lf_only = true;
    } else {
      break;
    }
    // A last space is left out as a blank: such a line is judged alone.
    bool line_grave = false;
    if (src[chars] == ' ' || full_line_has_foreign(src + 1, chars, xx, &line_grave)) break;
    // The first grave accent after lines read short is judged alone.
    if (line_grave && stop_at_grave) break;
    graves = graves || line_grave;
    const int len = chars + 3;                     // in temp.uue, with CR LF
    const int read_len = lf_only ? chars + 2 : len;  // in the piece
    if (filled + len >= mark && filled != 0) {
      std::memcpy(buf + out.out_len, run, static_cast<std::size_t>(src - run));
      out.out_len = filled;
      unsigned char line[FULL_CHARS + 4];
      std::memcpy(line, src, static_cast<std::size_t>(chars + 1));
      line[chars + 1] = '\r';
      line[chars + 2] = '\n';
      if (!put_line(out, line, len)) {
        // The line was read, as get_line would have read it, before its copy failed.
        src += read_len;
        ok = false;
        break;
      }
      filled = out.out_len;
      run = src + read_len;
    } else if (lf_only) {
      // The CR LF lines before it go first, then this one with its CR put in:
      // two copies of 32 bytes that overlap cover its 61 or 62 bytes.
      std::memcpy(buf + out.out_len, run, static_cast<std::size_t>(src - run));
      unsigned char *const dst = buf + filled;
      std::memcpy(dst, src, 32);
      std::memcpy(dst + chars + 1 - 32, src + chars + 1 - 32, 32);
      dst[chars + 1] = '\r';
      dst[chars + 2] = '\n';
      filled += len;
      out.out_len = filled;
      run = src + read_len;
    } else {
      filled += len;
    }
    src += read_len;
  }
  if (ok) {
    std::memcpy(out.out_buf + out.out_len, run, static_cast<std::size_t>(src - run));
    out.out_len = filled;
  }
  in.in_pos = static_cast<std::uint16_t>(src - in.in_buf);
  in.in_avail = static_cast<std::uint16_t>(src_end - src);
  *copied = src != start;
  if (graves) *grave = true;
  return ok;
}

// What the decoder will make of the lines that go into temp.uue once the
// data have begun: the same judge, so that a merge alone (-ND) fails on
// every damaged line that a decode would fail on, before a piece is deleted.
struct run_judge {
  encoding_profile profile;  // the data's, as the first piece's begin line showed it
  damage_watch watch;
  bool grave_seen = false;  // a data line held a grave accent
  bool ended = false;       // the zero-length line has come: the decoder looks no further
  // Lines read short of their count (missing places read as 0): one that
  // gave bytes, and whether the short line the decoder keeps is one. A grave
  // accent after them shows they were damaged.
  bool padded_seen = false, short_kept = false, short_padded = false;
  // A line of blanks came: the zero-length line if the end line comes next
  // (empty lines passed over), else an empty line a mailer padded.
  bool blank_pending = false;
  // A stripped full line shaped like a header came: the decoder takes it for
  // a line read short of its count when a data line follows it.
  bool stripped_pending = false;

  // A full line's bytes were taken; true when that is no damage.
  bool took_full_line(bool grave) {
    // The stripped line before it was data.
    if (stripped_pending) {
      stripped_pending = false;
      padded_seen = true;
    }
    if (grave && !grave_seen && padded_seen) return false;
    if (grave) grave_seen = true;
    short_kept = false;
    watch.saw_data();
    return true;
  }

  // False when the line, which goes into temp.uue, is damage.
  bool takes(const unsigned char *line, int len) {
    if (ended) return true;
    if (stripped_pending) {
      stripped_pending = false;
      if (follows_as_data(line, len, grave_seen)) {
        short_kept = false;
        padded_seen = true;
      }
    }
    if (blank_pending) {
      if (is_empty_line(line, len)) return true;
      blank_pending = false;
      if (is_end_line(line, len)) {
        // The line of blanks was the zero-length line.
        if (watch.damaged_before_end()) return false;
        ended = true;
        return true;
      }
      watch.saw_empty();
    }
    // A full line as encoders write it, ahead of the whole rule.
    const std::int16_t xx = profile.xx_mode;
    if (len > FULL_LINE_CHARS && line[0] == profile.full_line_char) {
      int end = len;
      while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
      const int chars = end - 1;
      bool grave = false;
      if ((chars == FULL_LINE_CHARS || chars == FULL_LINE_CHARS + 1) && line[chars] != ' ' &&
          !full_line_has_foreign(line + 1, chars, xx, &grave))
        return took_full_line(grave);
    }
    // A full line that lost its trailing spaces, as the whole rule below
    // would take it.
    if (!xx && !grave_seen && is_stripped_full_uu_line(line, len)) {
      short_kept = false;
      padded_seen = true;
      watch.saw_data();
      return true;
    }
    if (is_end_line(line, len)) return !watch.damaged_before_end();
    const data_line_shape shape = data_line(line, len, xx);
    if (!takes_as_data(line, len, shape, xx, grave_seen)) {
      // Text to the watch either way, as a data line it would leave the
      // watch as it does.
      stripped_pending = !xx && !grave_seen && is_header_shaped_stripped_line(line, len);
      return !watch.is_damage(line, len, xx, TEXT_IN_DATA);
    }
    if (!xx && shape.count == 0 && is_blank_line(line, len)) {
      blank_pending = true;
      return true;
    }
    if (shape.grave && !grave_seen &&
        (padded_seen || (shape.count == 0 && short_kept && short_padded)))
      return false;
    const bool padded =
        shape.fit == DATA_SHORT && shape.chars + shape.blanks < data_chars_needed(shape.count);
    if (shape.count == 0) {
      if (watch.damaged_before_end()) return false;
      ended = true;
    } else if (shape.count < FULL_LINE_COUNT) {
      short_kept = true;
      short_padded = padded;
    } else {
      short_kept = false;
      if (padded) padded_seen = true;
    }
    if (shape.grave) grave_seen = true;
    watch.saw_data();
    return true;
  }
};

// Closes the files of a failed merge, keeping last_error across the closes,
// and prints the error line. What was written out of the merged file takes
// its name, as a record of how far the merge came, where no file has that
// name: a whole temp.uue, of a run before or of one that ran meanwhile, is
// never replaced by a partial one. It is never decoded.
bool fail_merge(std::int16_t part, std::int16_t merged, const char *name) {
  std::int16_t saved = last_error;
  if (part >= 0) file_close(part);
  if (merged >= 0) (void)file_commit_new(merged);
  last_error = saved;
  show_error(name);
  return false;
}

// What the merge carries from piece to piece.
struct merge_state {
  merge_state(line_reader &reader, output_buffer &writer, merge_line_reader reads, bool runs,
              bool flushes)
      : in(reader), out(writer), read_line(reads), fast(runs), durable(flushes) {}

  line_reader &in;
  output_buffer &out;
  merge_line_reader read_line;
  bool fast;                  // the body's buffered lines are copied in runs
  bool durable;               // temp.uue is flushed to stable storage at the end
  std::uint16_t part_no = 0;
  std::uint16_t announced = 0;  // the parts in all, as the first mark gave them
  bool unmarked = false;        // a piece carried no mark
  std::int16_t merged = -1;
  bool end_seen = false;
  encoding_profile profile;     // the data's, from the first piece's begin line
  run_judge judge;
  // base64 data: the judge of their run across the pieces, and the
  // possible last line it holds, until the next data line shows what it is.
  base64_run base64;
  unsigned char base64_held[MERGE_LINE_SIZE];
  int base64_held_len = 0;
  // yEnc data: what the parts before said of the posting.
  yenc_pieces yenc;
  // A MIME message with no begin line: PART.001 holds it whole, or the
  // pieces are its message/partial pieces (partial), which set joins.
  bool mime = false;
  bool partial = false;
  partial_set set;
};

// One piece on its way through the phases: its file, the line read last
// and its length, and the part marks of its headers. The first piece's
// begin line is read whole, up to the window's size, so that temp.uue holds
// the name as sent; every other line is read into MERGE_LINE_SIZE bytes.
struct piece_state {
  char part_name[128];
  std::int16_t part = -1;
  bool first = false;
  unsigned char line[BEGIN_LINE_SIZE];
  std::int16_t len = 0;
  part_mark_reader marks;
};

// Ends the merge on piece p with error (when nonzero) as last_error, naming
// the piece; false.
bool fail_piece(merge_state &m, piece_state &p, std::int16_t error) {
  if (error != 0) last_error = error;
  return fail_merge(p.part, m.merged, p.part_name);
}

// Copies a line of the data run into temp.uue; 0 when it went, else the
// error that fails the merge.
std::int16_t copy_line(merge_state &m, unsigned char *text, int text_len) {
  if (!m.judge.takes(text, text_len)) return ERR_DAMAGED;
  return put_crlf_line(m.out, text, text_len) ? 0 : 1;
}

// Ends the merge after copy_line failed with failed; false.
bool fail_copy(merge_state &m, piece_state &p, std::int16_t failed) {
  if (failed == ERR_DAMAGED) last_error = ERR_DAMAGED;
  return fail_merge(p.part, m.merged, failed == ERR_DAMAGED ? p.part_name : MERGED_NAME);
}

// A message's lines are read into a piece's line buffer.
static_assert(MIME_LINE_SIZE <= BEGIN_LINE_SIZE);

// Reads the piece from its start again; false when the seek failed.
bool rewind_piece(merge_state &m, piece_state &p) {
  if (file_seek(p.part, 0) != 0) return false;
  m.in.start(p.part);
  return true;
}

// The first piece of a set without a begin line: a message/partial piece
// starts a set of them; any other message is a set of one piece when it
// carries an attachment in base64 that names a file, and otherwise fails as
// a piece without a begin line does. On the way on, creates temp.uue and
// leaves the piece to be read from its start. False when the merge ended.
[[gnu::noinline]] bool open_message(merge_state &m, piece_state &p) {
  if (!rewind_piece(m, p)) return fail_piece(m, p, 0);
  partial_set probe;
  probe.start_piece();
  partial_verdict verdict = PARTIAL_NONE;
  for (;;) {
    const std::int16_t len = m.read_line(m.in, p.line, MIME_LINE_SIZE);
    if (len < 0) return fail_piece(m, p, 0);
    if (len == 0) break;
    verdict = probe.line(p.line, len);
    if (probe.header_done()) break;
  }
  if (verdict == PARTIAL_WRONG) return fail_piece(m, p, ERR_PART_ORDER);
  // A header that the piece's end cut short makes no piece of a set.
  m.partial = probe.header_done() && verdict == PARTIAL_HEADER;
  if (!m.partial) {
    if (!rewind_piece(m, p)) return fail_piece(m, p, 0);
    mime_walk walk;
    for (;;) {
      const std::int16_t len = m.read_line(m.in, p.line, MIME_LINE_SIZE);
      if (len < 0) return fail_piece(m, p, 0);
      if (len == 0) return fail_piece(m, p, ERR_NO_BEGIN);
      if (walk.line(p.line, len) == MIME_FOUND) break;
    }
  }
  m.mime = true;
  m.merged = file_create(MERGED_NAME);
  if (m.merged < 0) return fail_merge(p.part, -1, MERGED_NAME);
  m.out.start(m.merged, m.durable);
  if (!rewind_piece(m, p)) return fail_piece(m, p, 0);
  return true;
}

// A piece of a MIME message: every line of a message that PART.001 holds
// whole, and of a message/partial piece every line behind its own header,
// which must fit the set. The piece ends the merge when it is the message's
// last. No byte of it may be NUL. False when the merge ended.
[[gnu::noinline]] bool copy_mime_piece(merge_state &m, piece_state &p) {
  file_watch_nul(p.part);
  if (m.partial) m.set.start_piece();
  for (;;) {
    const std::int16_t len = m.read_line(m.in, p.line, MIME_LINE_SIZE);
    if (len < 0) return fail_piece(m, p, 0);
    if (len == 0) break;
    if (m.partial) {
      const partial_verdict v = m.set.line(p.line, len);
      if (v == PARTIAL_HEADER) continue;
      if (v != PARTIAL_BODY) return fail_piece(m, p, ERR_PART_ORDER);
    }
    if (!put_crlf_line(m.out, p.line, len)) return fail_merge(p.part, m.merged, MERGED_NAME);
  }
  p.len = 0;
  if (!m.partial) {
    m.end_seen = true;
    return true;
  }
  const partial_end end = m.set.end_piece();
  if (end == PARTIAL_BROKEN) return fail_piece(m, p, ERR_PART_ORDER);
  m.end_seen = end == PARTIAL_WHOLE;
  return true;
}

// Opens the piece; for the first, finds its begin line and the profile and
// creates temp.uue. False when the merge ended, with the error printed.
// Out of line: inlined into the merge loop, with the MIME message's way
// in it, the compiler laid out the body copy of uu pieces worse (callgrind:
// 0.4% more instructions on a set of 20 uu pieces).
[[gnu::noinline]] bool open_piece(merge_state &m, piece_state &p) {
  std::snprintf(p.part_name, sizeof p.part_name, "PART.%03u", static_cast<unsigned>(m.part_no));
  p.part = file_open(p.part_name);
  if (p.part < 0) {
    // A message/partial piece missing: the set is not whole.
    if (m.partial && last_error == DOS_FILE_NOT_FOUND) last_error = ERR_PART_ORDER;
    return fail_merge(-1, m.merged, p.part_name);
  }
  con_print("%s.. ", p.part_name);
  m.in.start(p.part);
  p.first = m.part_no == 1;
  if (!p.first) return true;
  std::int32_t begin_at = 0;
  char begin_name[BEGIN_NAME_MAX + 1];
  // The headers in front of the begin line are not read again: the
  // locator notes their marks.
  bool no_begin = false;
  if (!locate_begin(p.part_name, begin_name, p.part, &begin_at, 1, &m.profile, &p.marks,
                    &no_begin)) {
    if (no_begin) return open_message(m, p);
    file_close(p.part);
    return false;
  }
  m.judge.profile = m.profile;
  m.merged = file_create(MERGED_NAME);
  if (m.merged < 0) return fail_merge(p.part, -1, MERGED_NAME);
  m.out.start(m.merged, m.durable);
  if (file_seek(p.part, begin_at) != begin_at) return fail_piece(m, p, 0);
  return true;
}

// The search phase: up to the first data line, which it leaves in p.line.
// That is a full data line; or a line that fits its count with the
// zero-length line behind it, or the zero-length line with the end line
// behind it (empty lines passed over): all that the last piece of a file cut
// after a full line holds, or a short file. In the first piece the begin
// line and the other lines starting with 'b' are kept; a later piece with a
// begin line is some other piece. A line shaped like a damaged data line
// fails the merge here too, so that a damaged first data line is caught.
// Then the piece's marks must fit its place, and no byte read so far from
// the first data line on may be NUL. False when the merge ended.
// Out of line, as copy_base64_piece is: inlined into the merge loop with
// it, the compiler laid out the body copy of uu and xx pieces worse
// (callgrind: 0.4% more instructions on a set of uu pieces).
[[gnu::noinline]] bool find_data(merge_state &m, piece_state &p) {
  // A data line that may be the first: it is, when the zero-length line
  // comes right behind it.
  unsigned char waiting[MERGE_LINE_SIZE];
  int waiting_len = 0;
  bool waiting_zero = false, waiting_kept = false, waiting_after_damage = false;
  bool at_begin_line = p.first;
  damage_watch search;
  const std::int16_t xx = m.profile.xx_mode;
  unsigned char *const line = p.line;
  for (;;) {
    const std::int16_t len =
        m.read_line(m.in, line, at_begin_line ? BEGIN_LINE_SIZE : MERGE_LINE_SIZE);
    p.len = len;
    const bool is_located_begin = at_begin_line;
    at_begin_line = false;
    if (len < 0) return fail_piece(m, p, 0);
    if (len == 0) return fail_piece(m, p, ERR_NO_DATA);
    if (is_empty_line(line, len)) {
      // Passed over, but a cut first data line stands right before the data.
      (void)search.is_damage(line, len, xx, p.first ? TEXT_AFTER_BEGIN : TEXT_BEFORE_DATA);
      continue;
    }
    const data_line_shape shape = data_line(line, len, xx);
    const bool zero = is_zero_length_line(shape);
    if (waiting_len > 0 &&
        ((!waiting_zero && zero) || (waiting_zero && is_end_line(line, len)))) {
      // A zero-length line that starts the data must not follow a damaged
      // last line, here or in the tail of the piece before.
      if (waiting_after_damage || (waiting_zero && m.judge.watch.damaged_before_end()))
        return fail_piece(m, p, ERR_DAMAGED);
      if (waiting_kept) {
        if (!m.judge.takes(waiting, waiting_len)) return fail_piece(m, p, ERR_DAMAGED);
      } else if (std::int16_t failed = copy_line(m, waiting, waiting_len); failed != 0) {
        return fail_copy(m, p, failed);
      }
      break;
    }
    if (is_full_data_line(line, len, xx)) {
      if (search.damaged_before_data()) return fail_piece(m, p, ERR_DAMAGED);
      break;
    }
    if (!p.first && is_begin_line(m.profile, line, len)) return fail_piece(m, p, ERR_PART_ORDER);
    const bool fits =
        (shape.fit == DATA_FITS || fits_with_its_spaces(shape, xx)) &&
        !is_header_line(line, len);
    waiting_len = 0;
    if (fits && len <= MERGE_LINE_SIZE) {
      waiting_after_damage = zero ? search.damaged_before_end() : search.damaged_before_data();
      std::memcpy(waiting, line, static_cast<std::size_t>(len));
      waiting_len = len;
      waiting_zero = zero;
      search.saw_data();
      // A line that can be data carries no mark.
      p.marks.skip_line();
    } else {
      if (is_located_begin) search.saw_begin();
      else if (search.is_damage(line, len, xx, p.first ? TEXT_AFTER_BEGIN : TEXT_BEFORE_DATA))
        return fail_piece(m, p, ERR_DAMAGED);
      p.marks.line(line, len);
    }
    waiting_kept = p.first && line[0] == 'b';
    if (waiting_kept && !put_crlf_line(m.out, line, len))
      return fail_merge(p.part, m.merged, MERGED_NAME);
  }
  // From the first data line to the piece's end no byte may be NUL: a
  // download still being written, or preallocated, holds them. The bytes
  // read so far are looked at here, every later fill by the file layer.
  file_watch_nul(p.part);
  if (std::memchr(line, 0, static_cast<std::size_t>(p.len)) != nullptr ||
      std::memchr(m.in.in_buf + m.in.in_pos, 0, m.in.in_avail) != nullptr)
    return fail_piece(m, p, ERR_INPUT_FILE);
  if (!mark_fits(p.marks.mark(), m.part_no, &m.announced, &m.unmarked))
    return fail_piece(m, p, ERR_PART_ORDER);
  return true;
}

// The body phase: every line from the first data line up to an end-of-part
// line, the end line or the piece's end, each judged as the decoder will
// judge it, the full data lines buffered behind a data line copied in runs.
// A failed read fails the merge: going on would decode a merged file with
// lines missing and then delete the pieces. False when the merge ended.
bool copy_body(merge_state &m, piece_state &p) {
  unsigned char *const line = p.line;
  while (p.len > 0) {
    const std::int16_t len = p.len;
    if (starts_with(line, len, "--- e")) break;
    if (!p.first && is_begin_line(m.profile, line, len)) return fail_piece(m, p, ERR_PART_ORDER);
    if (std::int16_t failed = copy_line(m, line, len); failed != 0)
      return fail_copy(m, p, failed);
    if (is_end_line(line, len)) {
      m.end_seen = true;
      break;
    }
    if (m.fast && is_body_line(m.profile, line[0])) {
      bool copied = false, grave = false;
      if (!copy_buffered_body(m.in, m.out, m.profile, &copied, &grave,
                              (m.judge.padded_seen || m.judge.stripped_pending) &&
                                  !m.judge.grave_seen))
        return fail_merge(p.part, m.merged, MERGED_NAME);
      if (copied) (void)m.judge.took_full_line(grave);
    }
    p.len = m.read_line(m.in, line, MERGE_LINE_SIZE);
  }
  if (p.len < 0) return fail_piece(m, p, 0);
  return true;
}

// The merger reads base64 lines with the decoder's line size, so that both
// cut an over-long line alike and judge it alike.
static_assert(MERGE_LINE_SIZE == BASE64_LINE_SIZE);

// The piece's data have begun: from here to its end no byte may be NUL, and
// its marks must fit its place, as find_data checks them for uu and xx.
// False when the merge ended.
bool base64_data_begin(merge_state &m, piece_state &p) {
  file_watch_nul(p.part);
  if (std::memchr(p.line, 0, static_cast<std::size_t>(p.len)) != nullptr ||
      std::memchr(m.in.in_buf + m.in.in_pos, 0, m.in.in_avail) != nullptr)
    return fail_piece(m, p, ERR_INPUT_FILE);
  if (!mark_fits(p.marks.mark(), m.part_no, &m.announced, &m.unmarked))
    return fail_piece(m, p, ERR_PART_ORDER);
  return true;
}

// Copies the lines of the run that follow in in_buf as one put_crlf_line
// each would: run_chars characters of the alphabet, then CR LF or LF alone,
// each whole in in_buf. CR LF lines stand in in_buf as temp.uue will hold
// them, so a run of them goes into out_buf at once; an LF line is copied
// alone with its CR put in. Only the line that put_line would not add below
// the mark goes through put_line itself, which writes out first. The line
// that stops the run (a CR alone among them) stays unread. Sets *copied when
// it took a line; false when writing out failed.
// Benchmark before you change this: it copies nearly every line of a piece.
bool copy_buffered_base64(line_reader &in, output_buffer &out, int run_chars, bool *copied) {
  const unsigned char *src = in.in_buf + in.in_pos;
  const unsigned char *const src_end = src + in.in_avail;
  const unsigned char *run = src;  // the CR LF lines taken since the last copy
  const unsigned char *const start = src;
  int filled = out.out_len;        // out_len as put_line would see it
  bool ok = true;
  const int len = run_chars + 2;   // in temp.uue, with CR LF
  while (run_chars < src_end - src) {
    int read_len;  // in the piece
    if (src[run_chars] == '\r' && run_chars + 1 < src_end - src && src[run_chars + 1] == '\n')
        [[likely]]
      read_len = run_chars + 2;
    else if (src[run_chars] == '\n')
      read_len = run_chars + 1;
    else
      break;
    if (!base64_chars_ok(src, run_chars)) break;
    if (filled + len >= out.flush_mark && filled != 0) {
      std::memcpy(out.out_buf + out.out_len, run, static_cast<std::size_t>(src - run));
      out.out_len = filled;
      unsigned char line[BASE64_MAX_CHARS + 2];
      std::memcpy(line, src, static_cast<std::size_t>(run_chars));
      line[run_chars] = '\r';
      line[run_chars + 1] = '\n';
      if (!put_line(out, line, len)) {
        // The line was read, as get_line would have read it, before its copy failed.
        src += read_len;
        ok = false;
        break;
      }
      filled = out.out_len;
      run = src + read_len;
    } else if (read_len != len) {
      std::memcpy(out.out_buf + out.out_len, run, static_cast<std::size_t>(src - run));
      unsigned char *const dst = out.out_buf + filled;
      std::memcpy(dst, src, static_cast<std::size_t>(run_chars));
      dst[run_chars] = '\r';
      dst[run_chars + 1] = '\n';
      filled += len;
      out.out_len = filled;
      run = src + read_len;
    } else {
      filled += len;
    }
    src += read_len;
  }
  if (ok) {
    std::memcpy(out.out_buf + out.out_len, run, static_cast<std::size_t>(src - run));
    out.out_len = filled;
  }
  in.in_pos = static_cast<decltype(in.in_pos)>(src - in.in_buf);
  in.in_avail = static_cast<decltype(in.in_avail)>(src_end - src);
  *copied = src != start;
  return ok;
}

// A piece of base64 data: in the first one the begin line, then every line
// up to the piece's end or "====", judged by base64_run as the decoder will
// judge it (so that a merge alone fails on the damage a decode would fail
// on), and only the data copied: the begin line, the run's lines, the last
// line and "====", each with CR LF. The lines in front of a piece's data
// are its headers, which give its part marks. A piece without data gives
// "No encoded data found in segment", as it does for uu and xx. False when
// the merge ended.
[[gnu::noinline]] bool copy_base64_piece(merge_state &m, piece_state &p) {
  base64_run &run = m.base64;
  if (!p.first) run.new_piece();
  bool at_begin_line = p.first;
  bool data_begun = false;
  unsigned char *const line = p.line;
  for (;;) {
    if (m.fast && data_begun && run.plain()) {
      bool copied = false;
      if (!copy_buffered_base64(m.in, m.out, run.run_chars(), &copied))
        return fail_merge(p.part, m.merged, MERGED_NAME);
      if (copied) run.took_lines();
    }
    const std::int16_t len =
        m.read_line(m.in, line, at_begin_line ? BEGIN_LINE_SIZE : MERGE_LINE_SIZE);
    p.len = len;
    if (len < 0) return fail_piece(m, p, 0);
    if (len == 0) return data_begun ? true : fail_piece(m, p, ERR_NO_DATA);
    if (at_begin_line) {
      // The located begin line, with the name as sent.
      at_begin_line = false;
      if (!put_crlf_line(m.out, line, len)) return fail_merge(p.part, m.merged, MERGED_NAME);
      continue;
    }
    if (!p.first && is_begin_line(m.profile, line, len)) return fail_piece(m, p, ERR_PART_ORDER);
    const base64_line_shape shape = base64_line(line, len);
    const base64_step step = run.judge(shape, shape.kind == B64_TEXT && is_header_line(line, len));
    const base64_verdict v = step.verdict;
    if (!data_begun && (v == B64_DATA || v == B64_DATA_END || v == B64_DATA_DONE)) {
      if (!base64_data_begin(m, p)) return false;
      data_begun = true;
    }
    bool copied = true;
    switch (v) {
      case B64_PASS:
      case B64_NO_DATA:
        if (!data_begun) p.marks.line(line, len);
        break;
      case B64_HOLD:
        // A line that can be data carries no mark.
        if (!data_begun) p.marks.skip_line();
        std::memcpy(m.base64_held, line, static_cast<std::size_t>(len));
        m.base64_held_len = len;
        break;
      case B64_DATA:
        copied = put_crlf_line(m.out, line, len);
        break;
      case B64_DATA_END:
        copied = put_crlf_line(m.out, m.base64_held, m.base64_held_len);
        [[fallthrough]];
      case B64_DATA_DONE:
        copied = copied && put_crlf_line(m.out, line, len);
        m.end_seen = true;
        break;
      case B64_BROKEN:
        return fail_piece(m, p, ERR_DAMAGED);
    }
    if (!copied) return fail_merge(p.part, m.merged, MERGED_NAME);
    if (m.end_seen) return true;
  }
}

// A yEnc piece: its part's lines go into temp.uue as they stand, for the
// decoder to check there (copy_yenc_piece). Its =ybegin must be part k of
// PART.k; the merge ends with the posting's last part. No byte of a yEnc
// posting is NUL (encoders escape it), so the watch runs from the piece's
// first read, or from the first piece's =ybegin. False when the merge ended.
bool copy_yenc(merge_state &m, piece_state &p) {
  file_watch_nul(p.part);
  switch (copy_yenc_piece(m.in, m.out, m.part_no, m.yenc)) {
    case yenc_piece_result::last:
      m.end_seen = true;
      break;
    case yenc_piece_result::copied:
      break;
    case yenc_piece_result::no_begin:
      return fail_piece(m, p, ERR_NO_DATA);
    case yenc_piece_result::wrong_part:
      return fail_piece(m, p, ERR_PART_ORDER);
    case yenc_piece_result::unreadable:
      return fail_piece(m, p, ERR_DAMAGED);
    case yenc_piece_result::no_end:
      return fail_piece(m, p, ERR_NO_END);
    case yenc_piece_result::read_failed:
      return fail_piece(m, p, 0);
    case yenc_piece_result::write_failed:
      return fail_merge(p.part, m.merged, MERGED_NAME);
  }
  // The rest of the piece is read for the NUL watch.
  p.len = 1;
  return true;
}

// The tail: the rest of the piece is read (so that the NUL watch sees all
// of it) and dropped, and the piece closed. False when the merge ended.
bool finish_piece(merge_state &m, piece_state &p) {
  if (p.len > 0 && !skip_to_end(m.in)) return fail_piece(m, p, 0);
  if (file_nul_seen()) return fail_piece(m, p, ERR_INPUT_FILE);
  // The data ended before the last part that the marks announced.
  if (m.end_seen && m.announced > m.part_no) return fail_piece(m, p, ERR_PART_ORDER);
  con_text(" done\n");
  file_close(p.part);
  return true;
}

}  // namespace

std::uint16_t merge_parts_with(line_reader &in, output_buffer &out, merge_line_reader read_line,
                               bool fast, bool durable) {
  merge_state m(in, out, read_line, fast, durable);
  while (!m.end_seen) {
    ++m.part_no;
    piece_state p;
    if (!open_piece(m, p)) return 0;
    const bool copied = m.mime             ? copy_mime_piece(m, p)
                        : m.profile.yenc   ? copy_yenc(m, p)
                        : m.profile.base64 ? copy_base64_piece(m, p)
                                           : find_data(m, p) && copy_body(m, p);
    if (!copied || !finish_piece(m, p)) return 0;
  }
  if (!put_byte(out, 0, 1)) {
    (void)fail_merge(-1, m.merged, MERGED_NAME);
    return 0;
  }
  // A merged file that may not have reached the disk must not be decoded
  // and its pieces deleted.
  if (file_commit(m.merged, durable) != 0) {
    show_error(MERGED_NAME);
    return 0;
  }
  con_text("\n");
  return m.part_no;
}

std::uint16_t merge_parts(line_reader &in, output_buffer &out, bool durable) {
  // One joining run per directory: a second one would read pieces this one
  // deletes, and write a temp.uue of its own.
  if (file_lock_set() != 0) {
    show_error("PART.001");
    return 0;
  }
  return merge_parts_with(in, out, get_line, true, durable);
}

std::uint16_t merge_parts(line_reader &in, output_buffer &out) {
  return merge_parts_with(in, out, get_line, true, false);
}
