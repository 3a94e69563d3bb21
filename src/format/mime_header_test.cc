// MIME headers: parameter values in every form a mailer writes them, and
// the fields a header gives once its lines (folded ones among them) have
// been read.
#include "format/mime_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointer looks into the string itself, so it holds only while that string lives unchanged;
// the length goes along separately because the readers take no NUL as an end.
const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// The explicit length matters: the name, id and boundary arrays carry no NUL and their bytes are
// left unset when the length is 0, which gives an empty string here.
std::string as_text(const unsigned char *b, int len) {
  return std::string(reinterpret_cast<const char *>(b), static_cast<std::size_t>(len));
}

// The parameter as mime_param gives it; "<none>" when it is absent.
std::string param(const std::string &value, const char *attribute) {
  // mime_param needs room for as many bytes as the value has; the one byte more keeps the buffer
  // from being empty when the value is.
  std::vector<unsigned char> out(value.size() + 1);
  const int n = mime_param(bytes(value), static_cast<int>(value.size()), attribute, out.data());
  // A result of 0 is a parameter that is present but empty and becomes "", so the tables can tell
  // filename="" from no filename.
  return n < 0 ? "<none>" : as_text(out.data(), n);
}

// The value keeps the blank that follows a colon, since the reader hands it over that way too.
struct param_case {
  const char *what;
  std::string value;  // a field's value, behind its colon
  const char *attribute;
  std::string expected;
};

TEST(MimeParam, ValuesInEveryForm) {
  // Worked example: in ''100%.txt%2 the two quotes end an empty charset and language and are
  // dropped, ".t" is no pair of hex digits, and the last '%' has one digit behind it, so both '%'
  // stay. In the extended sections, section 2 has no closing '*', so its %41 is not decoded. The
  // literal split before "e.txt" keeps the compiler from reading that e as one more hex digit of
  // \x9F.
  const param_case cases[] = {
      {"a token", " attachment; filename=data.bin", "filename", "data.bin"},
      {"a quoted string", " attachment; filename=\"my data.bin\"", "filename", "my data.bin"},
      {"escapes in a quoted string", " a; filename=\"say \\\"hi\\\" \\\\ x\"", "filename",
       "say \"hi\" \\ x"},
      {"a ';' inside quotes", " a; filename=\"x;y.bin\"; size=3", "filename", "x;y.bin"},
      {"the attribute in any case", " a; FileName=X.BIN", "filename", "X.BIN"},
      {"blanks around '=' and the value", " a ;\tfilename =  x.bin \t", "filename", "x.bin"},
      {"a token with spaces, as sloppy mailers write it", " a; name=my file.bin", "name",
       "my file.bin"},
      {"the one asked for among others", " text/plain; charset=us-ascii; name=n.txt", "name",
       "n.txt"},
      {"an attribute that only starts like it", " a; filenames=x; filename=y", "filename", "y"},
      {"an empty value", " a; filename=\"\"", "filename", ""},
      {"absent", " attachment", "filename", "<none>"},
      {"no '=' is no value", " a; filename; name=x", "filename", "<none>"},
      {"the type itself is no parameter", " filename=x", "filename", "<none>"},
      {"of two the first", " a; filename=one; filename=two", "filename", "one"},
      {"an unclosed quote runs to the end", " a; filename=\"x.bin", "filename", "x.bin"},
      {"text behind a closing quote is dropped", " a; filename=\"x.bin\"junk; n=1", "filename",
       "x.bin"},
      {"RFC 2231 with a charset", " a; filename*=utf-8''gr%C3%BC%C3%9Fe.txt", "filename",
       "gr\xC3\xBC\xC3\x9F"
       "e.txt"},
      {"RFC 2231 with a language, hex in lower case", " a; filename*=iso-8859-1'de'%fc.txt",
       "filename", "\xFC.txt"},
      {"RFC 2231 without charset quotes is decoded whole", " a; filename*=a%20b", "filename",
       "a b"},
      {"a '%' that starts no byte stays", " a; filename*=''100%.txt%2", "filename", "100%.txt%2"},
      {"RFC 2231 wins over the plain form", " a; filename=plain.txt; filename*=''ext.txt",
       "filename", "ext.txt"},
      {"sections joined in order", " a; filename*0=\"long \"; filename*1=name; filename*2=.bin",
       "filename", "long name.bin"},
      {"sections in any order of writing", " a; filename*1=b; filename*0=a", "filename", "ab"},
      {"sections stop at a missing number", " a; filename*0=a; filename*2=c", "filename", "a"},
      {"extended sections, the charset in the first",
       " a; filename*0*=utf-8''%C3%BC; filename*1*=%C3%BC; filename*2=%41", "filename",
       "\xC3\xBC\xC3\xBC%41"},
      {"sections win over the plain form", " a; filename=p; filename*0=s", "filename", "s"},
      {"sections without section 0 are none", " a; filename*1=x", "filename", "<none>"},
      {"a section number that is no number", " a; filename*x=1", "filename", "<none>"},
      {"a quoted number", " message/partial; id=\"a@b\"; number=\"2\"", "number", "2"},
  };
  for (const param_case &c : cases) {
    // Names the row in a failure message, as the check below is the same line for the whole table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(param(c.value, c.attribute), c.expected);
  }
}

TEST(MimeParam, TheMainValueInLowerCase) {
  // The rows cover a value ended by ';', one without parameters whose blanks at both ends go, and
  // an empty one, where just the closing NUL is written.
  const std::pair<std::string, std::string> cases[] = {
      {" Multipart/Mixed; boundary=x", "multipart/mixed"},
      {"\tBASE64 ", "base64"},
      {" Application/Octet-Stream", "application/octet-stream"},
      {"", ""},
  };
  for (const auto &[value, expected] : cases) {
    char out[MIME_TYPE_MAX + 1];
    mime_main_value(bytes(value), static_cast<int>(value.size()), out, sizeof out);
    // With a std::string on one side this compares the text, not the array's address.
    EXPECT_EQ(out, expected) << value;
  }
  // A value longer than the room is cut, never overrun.
  char small[5];
  const std::string value = " multipart/mixed";
  mime_main_value(bytes(value), static_cast<int>(value.size()), small, sizeof small);
  // Five bytes hold four characters and the NUL; the leading blank is skipped before counting
  // starts, so the cut falls behind "mult".
  EXPECT_STREQ(small, "mult");
}

// Reads the lines as one header; false when none of them ended it.
bool read_header(mime_header_reader &reader, const std::vector<std::string> &lines) {
  // Tests hand in the same reader again and again. Without the reset a field seen in the last
  // header would count as a repeat and be dropped.
  reader.reset();
  for (const std::string &l : lines)
    if (reader.line(bytes(l), static_cast<int>(l.size()))) return true;
  // The fields are worked out from the held bytes at this point; until then fields() shows the
  // cleared values reset() left. The path above needs no such call, as line() runs finish() itself
  // on the empty line.
  reader.finish();
  return false;
}

// An empty name or boundary here stands for absent and for empty alike, because the reader reports
// length 0 for both.
struct header_case {
  const char *what;
  std::vector<std::string> lines;
  std::string type, name, boundary;
  bool base64;
};

TEST(MimeHeader, FieldsOfAHeader) {
  // Some rows turn on small steps. The fold inside quotes loses its line end but keeps its leading
  // blank, which becomes the space in "a long name.bin". X-Note closes the open field, so the fold
  // behind it has nowhere to go. The mailbox line does hold colons, in its time of day; it is
  // dropped because the text before the first one is no known field name. The line of blanks is
  // added to Content-Type, whose value is then trimmed back to "a/b".
  const header_case cases[] = {
      {"an attachment, CR LF",
       {"Content-Type: application/octet-stream\r\n", "Content-Transfer-Encoding: base64\r\n",
        "Content-Disposition: attachment; filename=\"a b.bin\"\r\n", "\r\n"},
       "application/octet-stream",
       "a b.bin",
       "",
       true},
      {"field names and the encoding in any case",
       {"CONTENT-TYPE: Application/Octet-Stream\n", "content-transfer-encoding: Base64\n",
        "Content-disposition: attachment; FILENAME=x\n", "\n"},
       "application/octet-stream",
       "x",
       "",
       true},
      {"a folded boundary",
       {"Content-Type: multipart/mixed;\n", "\tboundary=\"==UUD_=_1\"\n", "\n"},
       "multipart/mixed",
       "",
       "==UUD_=_1",
       false},
      {"a name folded inside its quotes",
       {"Content-Disposition: attachment; filename=\"a long\n", " name.bin\"\n", "\n"},
       "",
       "a long name.bin",
       "",
       false},
      {"RFC 2231 sections over folded lines",
       {"Content-Disposition: attachment;\n", " filename*0*=utf-8''%C3%BC;\n",
        " filename*1*=.bin\n", "\n"},
       "",
       "\xC3\xBC.bin",
       "",
       false},
      {"the name from Content-Type when the disposition names none",
       {"Content-Type: application/zip; name=\"old.zip\"\n", "Content-Disposition: attachment\n",
        "\n"},
       "application/zip",
       "old.zip",
       "",
       false},
      {"the disposition's name wins",
       {"Content-Type: application/zip; name=\"type.zip\"\n",
        "Content-Disposition: attachment; filename=disp.zip\n", "\n"},
       "application/zip",
       "disp.zip",
       "",
       false},
      {"an empty filename leaves Content-Type's name",
       {"Content-Disposition: attachment; filename=\"\"\n", "Content-Type: a/b; name=n\n", "\n"},
       "a/b",
       "n",
       "",
       false},
      {"of a field given twice the first",
       {"Content-Type: text/plain\n", "Content-Type: multipart/mixed; boundary=b\n", "\n"},
       "text/plain",
       "",
       "",
       false},
      {"a fold of another field is not taken",
       {"Content-Type: text/plain\n", "X-Note: a\n", " ; name=wrong\n", "\n"},
       "text/plain",
       "",
       "",
       false},
      {"a mailbox's From line and other fields passed over",
       {"From sender@example.org Sat Jan  1 00:00:00 2000\n", "Subject: x: y\n",
        "Content-Transfer-Encoding: 7bit\n", "\n"},
       "",
       "",
       "",
       false},
      {"quoted-printable is no base64",
       {"Content-Transfer-Encoding: quoted-printable\n", "\n"},
       "",
       "",
       "",
       false},
      {"a line of blanks is a fold, not the end",
       {"Content-Type: a/b\n", "  \n", "Content-Transfer-Encoding: base64\n", "\n"},
       "a/b",
       "",
       "",
       true},
  };
  // One reader serves the whole table, so a row also fails if something of the row before it leaks
  // through.
  mime_header_reader reader;
  for (const header_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(read_header(reader, c.lines));
    // This refers to the reader's own fields, which the next header overwrites, so it is taken
    // afresh for the row at hand.
    const mime_fields &f = reader.fields();
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(as_text(f.name, f.name_len), c.name);
    EXPECT_EQ(as_text(f.boundary, f.boundary_len), c.boundary);
    EXPECT_EQ(f.base64, c.base64);
  }
}

TEST(MimeHeader, TheLinesAfterTheEmptyLineAreNotTheHeaders) {
  mime_header_reader reader;
  reader.reset();
  const std::string first = "Content-Type: text/plain\n", empty = "\n";
  // A field line gives false even though it was taken: the result says whether the header ended,
  // not whether the line was of use.
  EXPECT_FALSE(reader.line(bytes(first), static_cast<int>(first.size())));
  EXPECT_TRUE(reader.line(bytes(empty), 1));
  // The type can be read without a finish() call here, since the empty line has already filled the
  // fields.
  EXPECT_STREQ(reader.fields().type, "text/plain");
  // A new header starts clean: nothing of the last one stays.
  EXPECT_FALSE(read_header(reader, {"Content-Transfer-Encoding: base64"}));
  EXPECT_STREQ(reader.fields().type, "");
  // The header had neither a line end nor an empty line, yet its last field counts.
  EXPECT_TRUE(reader.fields().base64);
}

TEST(MimeHeader, PartialPieceParameters) {
  mime_header_reader reader;
  // The id stands on a folded line, so finding it shows that parameters are looked for in the
  // joined field and in any order.
  ASSERT_TRUE(read_header(reader, {"Content-Type: Message/Partial; number=2; total=3;\n",
                                   "\tid=\"UUDV-1.2.big.bin\"\n", "\n"}));
  const mime_fields &f = reader.fields();
  EXPECT_STREQ(f.type, "message/partial");
  EXPECT_EQ(as_text(f.id, f.id_len), "UUDV-1.2.big.bin");
  EXPECT_EQ(f.number, 2);
  EXPECT_EQ(f.total, 3);
  // The result 0 covers several cases: 65536 passes the limit on its last digit, "2x" and "-1"
  // hold a byte that is no digit, the empty value has no digits, and a written 0 is itself 0.
  // Leading zeros add nothing, so 007 is 7.
  const std::pair<std::string, int> numbers[] = {{"7", 7},     {"007", 7}, {"65535", 65535},
                                                 {"65536", 0}, {"0", 0},   {"2x", 0},
                                                 {"", 0},      {"-1", 0}};
  for (const auto &[written, expected] : numbers) {
    ASSERT_TRUE(
        read_header(reader, {"Content-Type: message/partial; id=a; number=" + written, ""}));
    EXPECT_EQ(reader.fields().number, expected) << written;
  }
}

TEST(MimeHeader, AFieldPastItsRoomGivesNoParameter) {
  // The name stands past the cut: a cut name would name another file.
  const std::string padding(MIME_FIELD_MAX, 'x');
  mime_header_reader reader;
  ASSERT_TRUE(
      read_header(reader, {"Content-Type: application/zip; x=" + padding + "; name=a.zip", ""}));
  // The type stands at the front of the field, within the bytes kept, so it is still given when
  // the rest is cut.
  EXPECT_STREQ(reader.fields().type, "application/zip");
  // With the field marked as cut its parameters are not looked at, and no disposition came to
  // supply a name instead.
  EXPECT_EQ(reader.fields().name_len, 0);
  // Under the room every byte is read.
  const std::string name(MIME_FIELD_MAX - 40, 'n');
  ASSERT_TRUE(
      read_header(reader, {"Content-Disposition: attachment;", " filename=\"" + name + "\"", ""}));
  // The joined field comes to 12 bytes for the first line, 11 up to the opening quote, 4056 for
  // the name and 1 for the closing quote: 4080 of the 4096 there is room for.
  EXPECT_EQ(as_text(reader.fields().name, reader.fields().name_len), name);
}

TEST(MimeHeader, ABoundaryPastItsLengthIsNone) {
  mime_header_reader reader;
  const std::string longest(MIME_BOUNDARY_MAX, 'b');
  ASSERT_TRUE(read_header(reader, {"Content-Type: multipart/mixed; boundary=" + longest, ""}));
  // The limit itself still counts: 200 bytes are taken.
  EXPECT_EQ(reader.fields().boundary_len, MIME_BOUNDARY_MAX);
  ASSERT_TRUE(
      read_header(reader, {"Content-Type: multipart/mixed; boundary=" + longest + "b", ""}));
  // One byte more and the boundary is refused whole, not cut to 200, as a shortened one would
  // match other lines. The 0 also shows that the length from the header before is gone.
  EXPECT_EQ(reader.fields().boundary_len, 0);
}

}  // namespace
