// The reassembly of a message that a mailer sent as message/partial
// pieces, line by line: which lines of each piece are its own header and
// which the message's, and whether the pieces are one set in order. The
// merger feeds it the lines of PART.001, PART.002, ... as it reads them; it
// reads no file itself.
#ifndef QUILTA_FORMAT_MIME_PARTIAL_H_
#define QUILTA_FORMAT_MIME_PARTIAL_H_

#include <cstdint>

#include "format/mime_header.h"

// What a line of a piece is to the reassembly of message/partial pieces.
enum partial_verdict : int {
  PARTIAL_HEADER,  // a line of the piece's own header: no line of the message
  PARTIAL_BODY,    // a line of the message
  // The first piece's header has ended, and every line after it: it is no
  // message/partial piece, so the pieces are no such set.
  PARTIAL_NONE,
  // A piece's header has ended, and every line after it: it is not the
  // set's next piece (a later one that is no message/partial piece among
  // them).
  PARTIAL_WRONG,
};

// What the end of a piece leaves.
enum partial_end : int {
  PARTIAL_MORE,    // the set goes on: the next piece must come
  PARTIAL_WHOLE,   // the piece was the last: the message is whole
  PARTIAL_BROKEN,  // the piece ended inside its own header, or was wrong
};

// Reassembles a message sent as message/partial pieces, PART.1 first. The
// piece in PART.k must be a message/partial piece of number k, every piece
// of the id of the first, and every total given the same and no smaller
// than the number; the message is whole at the piece whose number is the
// total. A set in which no piece gives the total is never whole. The bodies
// of the pieces, joined in order, are the message: the first piece's body
// begins with the message's own header.
class partial_set {
 public:
  // The lines of the next piece come.
  void start_piece();
  // Judges the next line of the piece.
  partial_verdict line(const unsigned char *line, int len);
  // The piece's lines have all come.
  partial_end end_piece();
  // True once the piece's own header has ended.
  bool header_done() const { return !in_header_; }
  // The pieces begun so far; the number the current one must have.
  std::uint16_t piece_no() const { return piece_no_; }
  // The total the pieces gave; 0 while none gave one.
  std::uint16_t total() const { return total_; }

 private:
  // Whether the piece's header, now ended, fits the set.
  bool fits(const mime_fields &f);
  // The verdict on every line of a piece that was refused.
  partial_verdict refused() const;

  std::uint16_t piece_no_ = 0;
  std::uint16_t total_ = 0;
  bool in_header_ = false;  // the piece's own header has not ended yet
  bool wrong_ = false;      // the piece was refused
  int id_len_ = 0;          // the first piece's id
  unsigned char id_[MIME_FIELD_MAX];
  mime_header_reader header_;
};

#endif  // QUILTA_FORMAT_MIME_PARTIAL_H_
