// The base64 line decoder: the data lines of a file written by
// "uuencode -m" (a begin-base64 line, base64 lines, "====") into bytes.
#ifndef QUILTA_DECODE_BASE64_DECODE_H_
#define QUILTA_DECODE_BASE64_DECODE_H_

#include <cstdint>
#include <vector>

#include "decode/decoders.h"
#include "format/mime_walk.h"
#include "format/part_mark.h"
#include "io/buffers.h"
#include "io/vector_path.h"

// Decodes the base64 lines of in's file, positioned behind its begin line,
// into out's file up to the "====" line, and flushes the output on every
// way out; both start with nothing buffered. Which lines are data is
// base64_run's rule (format/base64_line.h). Sets *status to DECODE_DONE
// ("====" ended whole data), DECODE_DAMAGED (base64_run found damage),
// DECODE_NO_END (the input ended first), DECODE_INPUT_FAILED (a read
// failed) or DECODE_OUTPUT_FAILED (a write failed; the decode stops there).
void base64_decode(line_reader &in, output_buffer &out, std::int16_t *status);

// base64_decode on a chosen vector path (base64_decode takes
// chosen_vector_path()), one of base64_vector_paths(). With marks, every
// line passed over goes to marks->text_line, and marks->data_line hears of
// the data lines and the "====" line, in the order they stand.
void base64_decode_via(vector_path path, line_reader &in, output_buffer &out,
                       std::int16_t *status, article_order *marks = nullptr);

// Decodes the body of the MIME attachment that walk has found, read on from
// in's place (the line behind the attachment's header), into out's file,
// which starts with nothing buffered; flushes the output on every way out.
// The lines are judged as base64_decode judges them, but a boundary line of
// walk's multiparts ends the data where "====" would (a "====" line is text
// there), and so does the end of the input where the attachment is the
// message itself. Sets *status as base64_decode does; DECODE_NO_END when
// the input ends before the boundary.
void base64_decode_attachment(vector_path path, line_reader &in, output_buffer &out,
                              std::int16_t *status, const mime_walk &walk);

// The paths whose base64 code this processor runs, scalar first: besides
// runnable_vector_paths(), the baseline wherever it is not the scalar code
// (NEON on aarch64). The tests hold each to the plain form.
std::vector<vector_path> base64_vector_paths();

// The same decoder a line at a time over get_line_ref and a put_byte per
// byte, kept as the plain statement of what the fast one does: the tests
// hold base64_decode to it, bytes and write calls alike. It lives in the
// testing library (base64_decode_ref.cc), which the program does not link.
void base64_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status);
void base64_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                              article_order *marks);

#endif  // QUILTA_DECODE_BASE64_DECODE_H_
