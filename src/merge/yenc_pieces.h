// The merger's part for yEnc pieces: each PART.k holds part k of a posting,
// whose yEnc lines go into temp.uue as they stand, for the decoder to check
// everything there exactly as it checks the parts of one file in a row.
#ifndef QUILTA_MERGE_YENC_PIECES_H_
#define QUILTA_MERGE_YENC_PIECES_H_

#include <cstdint>

#include "io/buffers.h"

// What a piece's copy came to.
enum class yenc_piece_result : int {
  copied,        // its part went into temp.uue; more parts follow
  last,          // ...and it was the posting's last part
  no_begin,      // the piece holds no =ybegin line
  wrong_part,    // its =ybegin is not part k of PART.k (a posting of one part: not PART.001)
  unreadable,    // its =ybegin or =ypart cannot be read
  no_end,        // the piece ended before its =yend
  read_failed,   // a read failed (last_error set)
  write_failed,  // writing out failed (last_error as the write left it)
};

// What the copy of one piece leaves for the next: what the parts before
// said of the posting.
struct yenc_pieces {
  std::uint32_t total = 0;  // total=, where a part gave it
  std::uint64_t size = 0;   // the file's size=, from the first part
};

// Copies the yEnc lines of PART.part_no, read through in from its current
// position (a line's start), into out: the lines in front of its =ybegin are
// passed over, then =ybegin, =ypart, the data lines and =yend go into out
// byte for byte, each with CR LF as its line end (CR LF, CR or LF in the
// piece), a line of any length whole. The piece is read in fills of
// IO_BUF_SIZE bytes and no further than the end of its =yend line. The last
// part is part total= where a part gave it, else the one whose =ypart end=
// is the size; a posting without part= is one part, and ends in PART.001.
[[nodiscard]] yenc_piece_result copy_yenc_piece(line_reader &in, output_buffer &out,
                                                std::uint16_t part_no, yenc_pieces &pieces);

#endif  // QUILTA_MERGE_YENC_PIECES_H_
