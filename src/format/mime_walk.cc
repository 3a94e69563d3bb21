// The walk over a MIME message's parts: a header, then a body in which
// boundary lines open the parts of a multipart, each with a header of its
// own, until the first named base64 part.
#include "format/mime_walk.h"

#include <cstring>

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// Whether only blanks and the line end stand in the len bytes at rest: a
// boundary line may carry blanks that a mailer added.
bool only_blanks(const unsigned char *rest, int len) {
  for (int i = 0; i < len; ++i)
    if (!is_blank(rest[i]) && !is_line_end(rest[i])) return false;
  return true;
}

}  // namespace

int mime_walk::boundary_of(const unsigned char *line, int len, bool *last) const {
  if (depth_ == 0 || len < 3 || line[0] != '-' || line[1] != '-') return -1;
  // The innermost multipart first; a boundary of an outer one also ends
  // the inner ones that were never closed.
  for (int level = depth_ - 1; level >= 0; --level) {
    const int b = boundary_len_[level];
    if (len - 2 < b || std::memcmp(line + 2, boundary_[level], static_cast<std::size_t>(b)) != 0)
      continue;
    const unsigned char *rest = line + 2 + b;
    int rest_len = len - 2 - b;
    *last = rest_len >= 2 && rest[0] == '-' && rest[1] == '-';
    if (*last) {
      rest += 2;
      rest_len -= 2;
    }
    if (only_blanks(rest, rest_len)) return level;
  }
  return -1;
}

bool mime_walk::is_boundary(const unsigned char *line, int len) const {
  bool last = false;
  return boundary_of(line, len, &last) >= 0;
}

void mime_walk::at_boundary(int level, bool last) {
  depth_ = last ? level : level + 1;
  if (last) {
    // Behind the closing line: the rest of the body around the multipart.
    state_ = WALK_BODY;
  } else {
    state_ = WALK_HEADER;
    header_.reset();
  }
}

mime_event mime_walk::line(const unsigned char *line, int len) {
  bool last = false;
  switch (state_) {
    case WALK_HEADER: {
      // A part that ends inside its header has no body.
      const int level = boundary_of(line, len, &last);
      if (level >= 0) {
        at_boundary(level, last);
        return MIME_TEXT;
      }
      if (!header_.line(line, len)) return MIME_TEXT;
      const mime_fields &f = header_.fields();
      if (std::strncmp(f.type, "multipart/", 10) == 0 && f.boundary_len > 0 &&
          depth_ < MIME_DEPTH_MAX) {
        std::memcpy(boundary_[depth_], f.boundary, static_cast<std::size_t>(f.boundary_len));
        boundary_len_[depth_] = f.boundary_len;
        ++depth_;
        state_ = WALK_BODY;
        return MIME_TEXT;
      }
      if (f.base64 && f.name_len > 0) {
        state_ = WALK_DATA;
        return MIME_FOUND;
      }
      state_ = WALK_BODY;
      return MIME_TEXT;
    }
    case WALK_BODY: {
      const int level = boundary_of(line, len, &last);
      if (level >= 0) at_boundary(level, last);
      return MIME_TEXT;
    }
    case WALK_DATA:
      if (boundary_of(line, len, &last) < 0) return MIME_DATA;
      state_ = WALK_DONE;
      return MIME_DATA_END;
    case WALK_DONE:
      break;
  }
  return MIME_TEXT;
}
