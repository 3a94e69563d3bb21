// The checks of a yEnc file's parts, part by part, as the decoder meets
// their keyword lines: the rules on which parts come in which order and
// what their sizes and CRCs must be, kept apart from the reading of bytes,
// which the fast decoder and its plain form each do their own way.
#ifndef QUILTA_DECODE_YENC_PARTS_H_
#define QUILTA_DECODE_YENC_PARTS_H_

#include <cstdint>

#include "format/yenc_line.h"

class yenc_parts {
 public:
  // A =ybegin line (len bytes at line) came outside a part. 0 when it may
  // begin the next part, else the status that fails the decode.
  [[nodiscard]] std::int16_t begin(const unsigned char *line, int len);
  // A =ypart line came right behind the =ybegin line.
  [[nodiscard]] std::int16_t part(const unsigned char *line, int len);
  // Whether the part at hand still waits for its =ypart line: a part of
  // several may hold no data before it.
  bool needs_part_line() const { return of_several_ && !part_seen_; }
  // Whether a =ypart line may come now: right after =ybegin, once.
  bool part_line_allowed() const { return !part_seen_; }
  // The =yend line of the part at hand came after part_len bytes whose
  // CRC-32 is part_crc; file_crc is that of all the bytes of the parts so
  // far, these among them. 0 when the part is right, with *last set when it
  // was the file's last; else the status that fails the decode.
  [[nodiscard]] std::int16_t end(const unsigned char *line, int len, std::uint64_t part_len,
                                 std::uint32_t part_crc, std::uint32_t file_crc, bool *last);
  // Whether any part has begun.
  bool any_part() const { return parts_ != 0; }

 private:
  std::uint32_t parts_ = 0;       // parts begun, this one among them
  bool of_several_ = false;       // the first =ybegin gave part=
  std::uint32_t total_ = 0;       // total=, where a part gave it
  std::uint64_t size_ = 0;        // the whole file's size=
  std::uint64_t next_begin_ = 1;  // where the next part must begin
  std::uint32_t part_no_ = 0;     // part= of the part at hand (1 in a file of one part)
  bool part_seen_ = false;        // the part at hand had its =ypart
  yenc_part range_;               // ...and what it said
  bool file_crc_given_ = false;   // a crc32= was read as the whole file's
  std::uint32_t file_crc_ = 0;    // ...and its value
};

// The CRC-32 of bytes A then B, from that of A (crc_a), that of B (crc_b)
// and B's length, whatever zlib's offset type holds.
std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t len_b);

#endif  // QUILTA_DECODE_YENC_PARTS_H_
