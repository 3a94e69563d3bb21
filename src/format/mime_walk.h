// Where a MIME message carries its attached file, found line by line: the
// walk over a message's parts (multiparts nested in multiparts, each part
// with its header and its body, the parts of a multipart separated by
// "--BOUNDARY" lines and the last one followed by "--BOUNDARY--") to the
// first part in base64 that names a file. The decode driver feeds it the
// lines it reads, in the order they stand; it reads no file itself.
#ifndef QUILTA_FORMAT_MIME_WALK_H_
#define QUILTA_FORMAT_MIME_WALK_H_

#include <cstdint>

#include "format/mime_header.h"

// The line size a message is read with: a header line as long as a field
// the header reader holds, and far longer than a mail's lines may be (998
// bytes). A longer line keeps its first MIME_FIELD_MAX bytes.
constexpr int MIME_LINE_SIZE = MIME_FIELD_MAX + 2;

// Multiparts nested deeper than this are passed over whole: no mailer
// nests more than a few.
constexpr int MIME_DEPTH_MAX = 16;

// What a line is to the walk.
enum mime_event : int {
  MIME_TEXT,      // no line of the attachment: a header, a boundary, another part, text
  MIME_FOUND,     // the empty line that ends the attachment's header: its body follows
  MIME_DATA,      // a line of the attachment's body
  MIME_DATA_END,  // the boundary line that ends the attachment's body
};

// Walks one message, from the first line of its header on, to the first
// part whose transfer encoding is base64 and that names a file (the
// message itself when it is no multipart). Parts in other encodings, and
// base64 parts that name no file, are passed over. After the attachment's
// body every line is MIME_TEXT; an attachment that stands alone, or whose
// multipart is never closed, has its body up to the end of the input.
class mime_walk {
 public:
  // Judges the next line, len bytes with its line end or without.
  mime_event line(const unsigned char *line, int len);
  // True when line is a boundary line of a multipart the walk is in: the
  // end of the body in front of it. The attachment's body ends at the
  // first such line.
  bool is_boundary(const unsigned char *line, int len) const;
  // True while the walk is inside a multipart: an attachment found there
  // ends at a boundary line, one that is the message itself at the end of
  // the input.
  bool in_multipart() const { return depth_ > 0; }
  // True once the attachment's header has ended.
  bool found() const { return state_ == WALK_DATA || state_ == WALK_DONE; }
  // The attachment's file name, its bytes as the header gave them (not
  // NUL-terminated): valid once found().
  const unsigned char *name() const { return header_.fields().name; }
  int name_len() const { return header_.fields().name_len; }

 private:
  enum walk_state : int {
    WALK_HEADER,  // in a header: the message's or a part's
    WALK_BODY,    // in a body that is passed over, or before or after the parts
    WALK_DATA,    // in the attachment's body
    WALK_DONE,    // behind it
  };

  // The multipart (0 the outermost) of which line is a boundary line, or
  // -1; *last: the closing one ("--BOUNDARY--").
  int boundary_of(const unsigned char *line, int len, bool *last) const;
  // Acts on a boundary line of multipart level.
  void at_boundary(int level, bool last);

  walk_state state_ = WALK_HEADER;
  int depth_ = 0;  // multiparts open
  int boundary_len_[MIME_DEPTH_MAX] = {};
  unsigned char boundary_[MIME_DEPTH_MAX][MIME_BOUNDARY_MAX];
  mime_header_reader header_;
};

#endif  // QUILTA_FORMAT_MIME_WALK_H_
