// The decode driver: open, locate, seek, create, decode, close, report.
#include "decode/decode_file.h"

#include <cstdio>
#include <cstring>

#include "decode/base64_decode.h"
#include "decode/decoders.h"
#include "decode/yenc_decode.h"
#include "format/locate_begin.h"
#include "format/mime_walk.h"
#include "format/part_mark.h"
#include "io/console.h"
#include "io/errors.h"
#include "io/file_ops.h"
#include "io/line_reader.h"

namespace {

// The driver's own outcome besides the decoders': the articles' marks did
// not come in order.
constexpr std::int16_t DECODE_OUT_OF_ORDER = DECODE_DAMAGED + 1;

// The last component of a begin-line name: the output is always made in the
// current directory, whatever drive or directory the sender named.
const char *strip_directory(const char *name) {
  const char *base = name;
  for (const char *p = name; *p != 0; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') base = p + 1;
  return base;
}

// True when output is the name of one of the pieces PART.001 to
// PART.<pieces> as the host reads names (ignoring case, and on Windows the
// dots and spaces that end a name): decoding over a piece would destroy lines
// that only it holds once the run fails or is run again.
bool names_a_piece(const char *output, std::uint16_t pieces) {
  char part_name[16];
  for (unsigned k = 1; k <= pieces; ++k) {
    std::snprintf(part_name, sizeof part_name, "PART.%03u", k);
    if (names_match(part_name, output)) return true;
  }
  return false;
}

std::int16_t fail_decode(std::int16_t in, std::int16_t error, const char *name) {
  file_close(in);
  last_error = error;
  show_error(name);
  return 0;
}

// The output name holds every name a MIME header gives.
static_assert(BEGIN_NAME_MAX >= MIME_FIELD_MAX);

// Reads the file in (name) from its start through reader to the end of the
// header of its first attachment in base64 that names a file, its headers
// wherever they stand, and copies that name to out_name, up to its first
// byte below 32 as a begin line's name. The reader is left on the
// attachment's first body line. False with the error line printed: "No
// 'begin' found" when the file has no such attachment, or the read's error.
bool find_attachment(const char *name, std::int16_t in, line_reader &reader, mime_walk &walk,
                     char *out_name) {
  if (file_seek(in, 0) != 0) {
    show_error(name);
    return false;
  }
  reader.start(in);
  unsigned char line[MIME_LINE_SIZE];
  for (;;) {
    const std::int16_t len = get_line(reader, line, MIME_LINE_SIZE);
    if (len < 0) {
      show_error(name);
      return false;
    }
    if (len == 0) {
      last_error = ERR_NO_BEGIN;
      show_error(name);
      return false;
    }
    if (walk.line(line, len) == MIME_FOUND) break;
  }
  int n = 0;
  while (n < walk.name_len() && walk.name()[n] >= 32) ++n;
  std::memcpy(out_name, walk.name(), static_cast<std::size_t>(n));
  out_name[n] = 0;
  return true;
}

}  // namespace

std::int16_t decode_file(const char *name, std::uint16_t pieces, bool durable, line_reader &reader,
                         output_buffer &writer) {
  char out_name[BEGIN_NAME_MAX + 1];
  std::int16_t in = file_open(name);
  if (in < 0) {
    show_error(name);
    return 0;
  }
  // A file decoded as given may hold the articles of a posting one after
  // the other, whose marks say whether they stand in order; temp.uue holds
  // the tails of the pieces, which may bring any Subject: along.
  article_order order;
  article_order *const marks = pieces == 0 ? &order : nullptr;
  std::int32_t start = 0;
  encoding_profile profile;
  // Without a begin line, the attachment of a MIME message: the walk that
  // found it goes on to the end of its body.
  mime_walk walk;
  bool no_begin = false;
  if (!locate_begin(name, out_name, in, &start, 0, &profile,
                    marks != nullptr ? marks->headers() : nullptr, &no_begin) &&
      (!no_begin || !find_attachment(name, in, reader, walk, out_name))) {
    file_close(in);
    return 0;
  }
  const bool mime = no_begin;
  if (!mime && file_seek(in, start) != start) return fail_decode(in, last_error, name);
  const char *output = strip_directory(out_name);
  // A name that was all directory names no file, and one the host cannot
  // hold would be cut to another: refuse both rather than create something
  // the sender did not name.
  if (*output == 0 || std::strlen(output) > OUTPUT_NAME_MAX)
    return fail_decode(in, ERR_OUTPUT_FILE, name);
  if (names_a_piece(output, pieces)) return fail_decode(in, DOS_ACCESS_DENIED, output);
  std::int16_t out = file_create(output);
  if (out < 0) return fail_decode(in, last_error, output);

  // The encoding's letters in front of "Decoding": "b64" names base64 (a
  // MIME attachment's too) and "yEnc" yEnc where "uu" and "xx" name theirs.
  const char *const encoding = profile.yenc                ? "yEnc"
                               : mime || profile.base64 ? "b64"
                               : profile.xx_mode          ? "xx"
                                                          : "uu";
  con_print("%sDecoding %s --> %s..", encoding, name, output);
  std::int16_t status;
  if (!mime) reader.start(in);
  writer.start(out, durable);
  // yEnc parts carry their own numbers, offsets and CRCs, which the decoder
  // checks: the Subject: marks around them are not needed.
  const vector_path path = chosen_vector_path();
  if (mime) base64_decode_attachment(path, reader, writer, &status, walk);
  else if (profile.yenc) yenc_decode_via(path, reader, writer, &status);
  else if (profile.base64) base64_decode_via(path, reader, writer, &status, marks);
  else if (profile.xx_mode) xx_decode_via(path, reader, writer, &status, marks);
  else uu_decode_via(path, reader, writer, &status, marks);
  // Articles out of order or missing decode to a wrong file. A decode that
  // ran out of input with parts still to come is named for that cause too:
  // the last article is missing far more often than a read fails. A damaged
  // line stopped the decode before the marks could all be seen: it is named.
  if (marks != nullptr && !profile.yenc && !marks->in_order() && status != DECODE_OUTPUT_FAILED &&
      status != DECODE_DAMAGED)
    status = DECODE_OUT_OF_ORDER;
  // Only a whole output takes the name; a failed one goes, and the file that
  // had the name before stays as it was. A failed commit (a close, a flush,
  // the rename) may mean the output never reached the disk: the pieces must
  // not be deleted on the strength of it. The input stays open through the
  // commit, so that the commit too refuses to put the output in its place.
  if (status != DECODE_DONE) file_close(out);
  else if (file_commit(out, durable) != 0) status = DECODE_OUTPUT_FAILED;
  file_close(in);
  con_text("\n\n");

  switch (status) {
    case DECODE_DONE:
      last_error = 0;
      return 1;
    case DECODE_INPUT_FAILED:
      last_error = ERR_INPUT_FILE;
      break;
    case DECODE_OUTPUT_FAILED:
      last_error = ERR_OUTPUT_FILE;
      break;
    case DECODE_DAMAGED:
      last_error = ERR_DAMAGED;
      break;
    case DECODE_OUT_OF_ORDER:
    case DECODE_PARTS_WRONG:
      last_error = ERR_PART_ORDER;
      break;
    case DECODE_BAD_CRC:
      last_error = ERR_CHECKSUM;
      break;
    case DECODE_BAD_SIZE:
      last_error = ERR_SIZE;
      break;
    default:
      last_error = ERR_NO_END;
      break;
  }
  show_error(name);
  return 0;
}
