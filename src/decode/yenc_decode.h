// The yEnc decoder and the statuses of its checks.
#ifndef QUILTA_DECODE_YENC_DECODE_H_
#define QUILTA_DECODE_YENC_DECODE_H_

#include <cstdint>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/vector_path.h"

// The statuses of the checks, past the uu and xx decoders' and the one the
// decode driver keeps for itself (DECODE_DAMAGED + 1):
// - the parts do not come in order: a part is not the one after the last,
//   does not begin where the last ended, is not among total= parts, or the
//   input ends with parts still to come;
constexpr std::int16_t DECODE_PARTS_WRONG = DECODE_DAMAGED + 2;
// - a CRC (pcrc32=, crc32=) is not that of the decoded bytes;
constexpr std::int16_t DECODE_BAD_CRC = DECODE_DAMAGED + 3;
// - a size (size=, or what =ypart gives) is not the number of bytes decoded,
//   or the parts do not end at the file's size.
constexpr std::int16_t DECODE_BAD_SIZE = DECODE_DAMAGED + 4;
// A keyword line that cannot be read (a number that is none, no size=, a
// part of several without =ypart, "=y" and a word no encoder writes) is
// DECODE_DAMAGED; input that ends in a part, or a part that a new =ybegin
// follows before its =yend, is DECODE_NO_END.

// Bytes of a keyword line that the decoder reads; the rest of a longer one
// (only a name runs that long) is passed over.
constexpr int YENC_KEYWORD_LINE_MAX = 1024;

// Decodes the yEnc data of in's file from its current position, which is
// the start of a line: lines in front of the first =ybegin are passed over,
// and so are lines between a part's =yend and the next =ybegin. A file of
// one part ends at its =yend; one of several at the =yend of its last part:
// part total= where =ybegin gives it, else the part whose =ypart end= is the
// file's size. Every part must be the one after the last, begin where the
// last ended (the first at 1), and hold the bytes its =yend size= and its
// =ypart give; the last must end at the file's size; every CRC given must be
// that of the bytes decoded (in a part without pcrc32=, a crc32= that is the
// part's CRC is read as the part's, else as the whole file's). Reads in_buf
// in fills of IO_BUF_SIZE bytes, a line of any length whole; stops reading
// at the end of the last =yend line. Writes the bytes into out, flushing it
// on every way out; both start with nothing buffered. Sets *status to one of
// the DECODE_ values.
void yenc_decode(line_reader &in, output_buffer &out, std::int16_t *status);

// yenc_decode on a chosen vector path, one of runnable_vector_paths(), so
// that tests can hold every path to the reference.
void yenc_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status);

// The same decoder a byte, a put_byte and a CRC step at a time, kept as the
// plain statement of what the fast one does: the tests hold yenc_decode to
// it, bytes and file operations alike. It lives in the testing library
// (yenc_decode_ref.cc), which the program does not link.
void yenc_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status);

#endif  // QUILTA_DECODE_YENC_DECODE_H_
