// The checks of a yEnc file's parts.
#include "decode/yenc_parts.h"

#include <zlib.h>

#include "decode/yenc_decode.h"

std::uint32_t crc32_join(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t len_b) {
  // crc32_combine(a, b, n) is a moved on by n zero bytes, XOR b; a long B is
  // taken in steps that a 32-bit offset type holds (MinGW's long).
  constexpr std::uint64_t STEP = std::uint64_t{1} << 30;
  uLong crc = crc_a;
  for (; len_b > STEP; len_b -= STEP) crc = crc32_combine(crc, 0, static_cast<z_off_t>(STEP));
  return static_cast<std::uint32_t>(crc32_combine(crc, crc_b, static_cast<z_off_t>(len_b)));
}

std::int16_t yenc_parts::begin(const unsigned char *line, int len) {
  yenc_begin b;
  if (!parse_ybegin(line, len, &b) || !b.has_size) return DECODE_DAMAGED;
  if (parts_ == 0) {
    of_several_ = b.part != 0;
    size_ = b.size;
  } else {
    // Only a part of several has a next part.
    if (b.part == 0) return DECODE_PARTS_WRONG;
    if (b.size != size_) return DECODE_BAD_SIZE;
  }
  const std::uint32_t want = parts_ + 1;
  if (of_several_ && b.part != want) return DECODE_PARTS_WRONG;
  if (b.total != 0) {
    if (total_ != 0 && b.total != total_) return DECODE_PARTS_WRONG;
    total_ = b.total;
  }
  if (total_ != 0 && want > total_) return DECODE_PARTS_WRONG;
  parts_ = want;
  part_no_ = want;
  part_seen_ = false;
  range_ = yenc_part{};
  return 0;
}

std::int16_t yenc_parts::part(const unsigned char *line, int len) {
  yenc_part p;
  if (!parse_ypart(line, len, &p) || !p.has_begin || !p.has_end || p.begin == 0 ||
      p.end < p.begin)
    return DECODE_DAMAGED;
  part_seen_ = true;
  range_ = p;
  if (p.begin != next_begin_) return DECODE_PARTS_WRONG;
  if (p.end > size_) return DECODE_BAD_SIZE;
  return 0;
}

std::int16_t yenc_parts::end(const unsigned char *line, int len, std::uint64_t part_len,
                             std::uint32_t part_crc, std::uint32_t file_crc, bool *last) {
  yenc_end e;
  if (!parse_yend(line, len, &e) || !e.has_size) return DECODE_DAMAGED;
  if (e.part != 0 && e.part != part_no_) return DECODE_PARTS_WRONG;
  if (e.size != part_len) return DECODE_BAD_SIZE;
  if (part_seen_ && range_.end - range_.begin + 1 != part_len) return DECODE_BAD_SIZE;
  if (e.has_pcrc32 && e.pcrc32 != part_crc) return DECODE_BAD_CRC;
  // Old encoders wrote a part's CRC as crc32=; any other is the whole file's.
  if (e.has_crc32 && !(!e.has_pcrc32 && e.crc32 == part_crc)) {
    if (file_crc_given_ && e.crc32 != file_crc_) return DECODE_BAD_CRC;
    file_crc_given_ = true;
    file_crc_ = e.crc32;
  }
  next_begin_ += part_len;
  // The file's bytes so far: next_begin_ - 1.
  const std::uint64_t done = next_begin_ - 1;
  if (!of_several_) *last = true;
  else if (total_ != 0) *last = part_no_ == total_;
  else *last = part_seen_ && range_.end == size_;
  if (!*last) {
    // The parts reached the size with parts still to come.
    if (done >= size_) return done > size_ ? DECODE_BAD_SIZE : DECODE_PARTS_WRONG;
    return 0;
  }
  if (done != size_) return DECODE_BAD_SIZE;
  if (file_crc_given_ && file_crc_ != file_crc) return DECODE_BAD_CRC;
  return 0;
}
