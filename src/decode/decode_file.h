// The decode driver: one encoded file into the file its begin line names.
#ifndef QUILTA_DECODE_DECODE_FILE_H_
#define QUILTA_DECODE_DECODE_FILE_H_

#include <cstdint>

#include "io/buffers.h"

// Longest output name the host holds; a longer one is refused.
constexpr int OUTPUT_NAME_MAX = 255;

// Decodes the file name into the current directory. Returns 1 when it was
// decoded up to its end line (last_error 0), else 0 with the error line
// printed. Every file it opened is closed on return. The output takes its
// name only after a successful decode; on a failure the file under that
// name is left as it was. An output name that is one of the pieces PART.001 to
// PART.<pieces> (ignoring case) is refused (5) before anything is made. With
// durable a successful decode has flushed the output and its directory
// entry to stable storage. A file decoded as given (pieces 0) may hold
// several articles: where their Subject: lines carry part marks, the data
// must come in their order and hold every part (article_order), or the
// decode fails with ERR_PART_ORDER and no output. The decode reads through
// reader and writes through writer, whose buffers the caller owns.
[[nodiscard]] std::int16_t decode_file(const char *name, std::uint16_t pieces, bool durable,
                                       line_reader &reader, output_buffer &writer);

#endif  // QUILTA_DECODE_DECODE_FILE_H_
