// The part merger: joins PART.001, PART.002, ... into "temp.uue".
#ifndef QUILTA_MERGE_MERGE_PARTS_H_
#define QUILTA_MERGE_MERGE_PARTS_H_

#include <cstdint>

#include "io/buffers.h"

// Name of the merged file, in the current directory.
constexpr const char *MERGED_NAME = "temp.uue";
// Size of the merger's line buffer.
constexpr int MERGE_LINE_SIZE = 255;

// Copies, reading through in and writing through out (buffers the caller
// owns), the begin line and the encoded lines of every piece, up to the
// piece holding the end line, into MERGED_NAME. Returns the number of that
// piece, or 0 after a failure, with the error line printed and every file it
// opened closed. MERGED_NAME is replaced only when the merged file is closed:
// whole after a success, with what had been written out after a failure.
// With durable, a successful merge has flushed it and its directory entry
// to stable storage (the pieces are to be deleted on the strength of it).
[[nodiscard]] std::uint16_t merge_parts(line_reader &in, output_buffer &out, bool durable);
// The same without the flush: the merge of a run that deletes nothing.
[[nodiscard]] std::uint16_t merge_parts(line_reader &in, output_buffer &out);

// The same merge over get_line_ref, one put_line per line: the plain form
// the tests hold merge_parts to. It lives in the testing library
// (merge_parts_ref.cc), which the program does not link.
[[nodiscard]] std::uint16_t merge_parts_ref(line_reader &in, output_buffer &out);

// The merge that both forms run: read_line reads every line, and with fast
// the body's buffered lines are copied in runs, as get_line would read them;
// without it each line goes through read_line and put_line. With durable the
// merged file is on stable storage when the merge succeeds.
using merge_line_reader = std::int16_t (*)(line_reader &in, unsigned char *line, int line_size);
[[nodiscard]] std::uint16_t merge_parts_with(line_reader &in, output_buffer &out,
                                             merge_line_reader read_line, bool fast, bool durable);

#endif  // QUILTA_MERGE_MERGE_PARTS_H_
