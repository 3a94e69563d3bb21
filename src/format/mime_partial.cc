// The reassembly of message/partial pieces: each piece's own header is
// judged against the set when it ends, and the rest of the piece is the
// message's.
#include "format/mime_partial.h"

#include <cstring>

void partial_set::start_piece() {
  ++piece_no_;
  in_header_ = true;
  wrong_ = false;
  header_.reset();
}

partial_verdict partial_set::refused() const {
  return piece_no_ == 1 && std::strcmp(header_.fields().type, "message/partial") != 0
             ? PARTIAL_NONE
             : PARTIAL_WRONG;
}

bool partial_set::fits(const mime_fields &f) {
  if (std::strcmp(f.type, "message/partial") != 0 || f.id_len == 0 || f.number != piece_no_)
    return false;
  if (piece_no_ == 1) {
    std::memcpy(id_, f.id, static_cast<std::size_t>(f.id_len));
    id_len_ = f.id_len;
  } else if (f.id_len != id_len_ ||
             std::memcmp(f.id, id_, static_cast<std::size_t>(id_len_)) != 0) {
    return false;
  }
  if (f.total != 0) {
    if (f.total < f.number || (total_ != 0 && f.total != total_)) return false;
    total_ = f.total;
  }
  // A number past a total that an earlier piece gave.
  return total_ == 0 || f.number <= total_;
}

partial_verdict partial_set::line(const unsigned char *line, int len) {
  if (!in_header_) return wrong_ ? refused() : PARTIAL_BODY;
  if (!header_.line(line, len)) return PARTIAL_HEADER;
  in_header_ = false;
  if (fits(header_.fields())) return PARTIAL_HEADER;
  wrong_ = true;
  return refused();
}

partial_end partial_set::end_piece() {
  if (in_header_ || wrong_) return PARTIAL_BROKEN;
  return total_ != 0 && piece_no_ == total_ ? PARTIAL_WHOLE : PARTIAL_MORE;
}
