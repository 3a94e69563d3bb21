// The part merger: joins PART.001, PART.002, ... into "temp.uue".
#ifndef QUILTA_MERGE_MERGE_PARTS_H_
#define QUILTA_MERGE_MERGE_PARTS_H_

#include <cstdint>

// Name of the merged file, in the current directory.
constexpr const char *MERGED_NAME = "temp.uue";
// Size of the merger's line buffer.
constexpr int MERGE_LINE_SIZE = 255;

// Copies the begin line and the encoded lines of every piece, up to the
// piece holding the end line, into MERGED_NAME. Returns the number of that
// piece, or 0 after a failure, with the error line printed and every file it
// opened closed. MERGED_NAME is replaced only when the merged file is closed:
// whole after a success, with what had been written out after a failure.
// With durable, a successful merge has flushed it and its directory entry
// to stable storage (the pieces are to be deleted on the strength of it).
[[nodiscard]] std::uint16_t merge_parts(bool durable);
// The same without the flush: the merge of a run that deletes nothing.
[[nodiscard]] std::uint16_t merge_parts();

// The same merge over get_line_ref, one put_line per line: the plain form
// the tests hold merge_parts to.
[[nodiscard]] std::uint16_t merge_parts_ref();

#endif  // QUILTA_MERGE_MERGE_PARTS_H_
