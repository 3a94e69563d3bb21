// The fields of a MIME header that say what a part is and what file it
// carries: Content-Type (its type and the boundary, name, id, number and
// total parameters), Content-Disposition (filename) and
// Content-Transfer-Encoding. A header is read a line at a time, as the
// merger and the decode driver meet its lines, up to the empty line that
// ends it; folded lines (a line that begins with a space or a tab goes on
// with the field before it) are joined, field names match in any case, and
// every other field is passed over.
#ifndef QUILTA_FORMAT_MIME_HEADER_H_
#define QUILTA_FORMAT_MIME_HEADER_H_

#include <cstdint>

// Bytes held of a Content-Type or Content-Disposition field, its folded
// lines joined: far more than a header line holds (998 bytes), so that a
// name split over many lines still fits. A longer field gives its type but
// no parameter: one cut off there cannot be told from a whole one.
constexpr int MIME_FIELD_MAX = 4096;
// Bytes held of the type ("multipart/mixed") and of a transfer encoding:
// the longest registered ones are well under it. A longer one is cut.
constexpr int MIME_TYPE_MAX = 127;
// The longest boundary taken. Mailers write at most 70 characters; a
// longer one is not taken, and the multipart reads as one body.
constexpr int MIME_BOUNDARY_MAX = 200;
// The highest section number of a parameter split into sections
// (filename*0, filename*1, ...) that is joined: far more than a name of
// MIME_FIELD_MAX bytes needs. A section past it ends the value there.
constexpr int MIME_SECTIONS_MAX = 64;

// What a header says, once read.
struct mime_fields {
  char type[MIME_TYPE_MAX + 1] = "";  // Content-Type's "type/subtype" in lower case; "" when none
  bool base64 = false;                // Content-Transfer-Encoding is base64 (in any case)
  int boundary_len = 0;               // bytes of boundary; 0 when there is none
  unsigned char boundary[MIME_BOUNDARY_MAX];
  // The file named: Content-Disposition's filename, else Content-Type's
  // name, as bytes (a name in RFC 2231 form percent-decoded, its charset not
  // converted); 0 when none or empty.
  int name_len = 0;
  unsigned char name[MIME_FIELD_MAX];
  // message/partial: the id (0 bytes when none), and the number and total
  // (1 to 65535; 0 when absent or not a number).
  int id_len = 0;
  unsigned char id[MIME_FIELD_MAX];
  std::uint16_t number = 0;
  std::uint16_t total = 0;
};

// The value of field value (the len bytes after a field's colon, folded
// lines joined) in front of its parameters, spaces and tabs around it left
// out, in lower case, as a NUL-terminated string in out (out_size bytes,
// at least 1; a longer value is cut).
void mime_main_value(const unsigned char *value, int len, char *out, int out_size);

// The parameter attribute (lower case, matched in any case) of field value
// (len bytes): its value as a token (up to the next ';', spaces and tabs
// around it left out) or as a quoted string ('\' takes the next byte as it
// is), or in the forms of RFC 2231: "attribute*=charset'language'%XX..."
// percent-decoded, and sections "attribute*0=...; attribute*1*=..." joined
// in the order of their numbers up to the first missing one (a section
// ending in '*' is percent-decoded, and section 0 of that kind starts with
// charset'language'). An RFC 2231 form wins over the plain one; of several
// of one form the first counts. Writes the value's bytes to out (room for
// len bytes: a value is never longer than its field) and returns their
// number, 0 for an empty value; -1 when the field has no such parameter.
int mime_param(const unsigned char *value, int len, const char *attribute, unsigned char *out);

// Reads a header line by line into mime_fields. Of a field given twice the
// first counts. A line that is no field and no fold (a mailbox's "From "
// line) is passed over.
class mime_header_reader {
 public:
  // A new header begins with the next line.
  void reset();
  // Takes the next line of the header, len bytes with its line end (CR,
  // LF or both) or without. True when it is the empty line that ends the
  // header: fields() then holds what the header said.
  bool line(const unsigned char *line, int len);
  // The input ended inside the header: reads the fields from what came.
  void finish();
  // What the header said: valid once line() returned true or finish() ran.
  const mime_fields &fields() const { return fields_; }

 private:
  enum field_kind : int { FIELD_NONE, FIELD_TYPE, FIELD_DISPOSITION, FIELD_ENCODING };
  struct held_field {
    bool seen = false;  // the field came, its value held below
    bool cut = false;   // it ran past MIME_FIELD_MAX
    int len = 0;        // bytes held
    unsigned char bytes[MIME_FIELD_MAX];
  };

  held_field &held(field_kind kind);
  void add(field_kind kind, const unsigned char *text, int len);

  field_kind open_ = FIELD_NONE;  // the field whose folds the next lines may be
  held_field type_;
  held_field disposition_;
  held_field encoding_;
  mime_fields fields_;
};

#endif  // QUILTA_FORMAT_MIME_HEADER_H_
