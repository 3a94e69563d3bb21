// The walk to a message's attachment: by hand, the shapes of multiparts
// that decide which lines are its body; then on messages that Python's
// email package and uuenview write, in LF and CR LF.
#include "format/mime_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/encode.h"
#include "support/mime_fixture.h"

namespace {

// Feeds whole messages line by line through a mime_walk and checks which lines it takes for the
// attachment's body. walk() runs a fresh mime_walk over one text and gathers its events into a
// walked, which the tests compare with what they expect. Messages written by hand pin down the
// boundary rules; those that Python and uuenview write are checked by name and by decoding the
// gathered body back to the payload. The tests that need either tool begin with a skip macro.
const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// The bytes of base64 text, line ends and empty lines left out: a plain
// decoder of the tests' own, so that a body is known to be whole.
std::string base64_bytes(const std::string &text) {
  // A character's position here is its six-bit value: Q is 16, U 20, J 9, D 3.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    const std::size_t v = alphabet.find(c);
    // Padding is skipped like the line ends, since '=' is not in the alphabet. "aGk=" gives 18
    // bits: two bytes go out and the two bits left over are dropped.
    if (v == std::string::npos) continue;
    // Bits already written out are never cleared; they shift off the top of the unsigned value,
    // and the 0xff mask below hides the rest. For "QUJD", Q and U make 16 * 64 + 20 = 1044 with 12
    // bits held; shifted right by 4 that is 65, 'A', and 4 bits stay held for the next byte.
    bits = (bits << 6) | static_cast<unsigned>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// What a walk over the whole text found.
struct walked {
  bool found = false;
  std::string name;
  std::string data;      // the lines of the attachment's body, joined
  std::string ended_by;  // the line that ended it; "" for the end of the input
  int found_events = 0;  // MIME_FOUND came this many times
};

// Gathers the events of one walk over text. Without a MIME_FOUND event every field keeps its
// default, which is what the cases that find nothing expect.
walked walk(const std::string &text) {
  mime_walk w;
  walked got;
  for (const std::string &l : text_lines(text)) {
    switch (w.line(bytes(l), static_cast<int>(l.size()))) {
      case MIME_FOUND:
        ++got.found_events;
        // line() enters WALK_DATA before it returns MIME_FOUND, so found() must already be true at
        // this event.
        got.found = w.found();
        // The name is copied with its length because it has no NUL at its end and w is gone when
        // this function returns.
        got.name.assign(reinterpret_cast<const char *>(w.name()),
                        static_cast<std::size_t>(w.name_len()));
        break;
      case MIME_DATA:
        got.data += l;
        // is_boundary() must agree with the event just returned. It changes no state, so asking
        // after line() is harmless.
        EXPECT_FALSE(w.is_boundary(bytes(l), static_cast<int>(l.size()))) << l;
        break;
      case MIME_DATA_END:
        got.ended_by = l;
        // Still true after the event: the end of the attachment moves the walk to WALK_DONE but
        // leaves its open multiparts as they were.
        EXPECT_TRUE(w.is_boundary(bytes(l), static_cast<int>(l.size()))) << l;
        break;
      case MIME_TEXT:
        break;
    }
  }
  return got;
}

struct walk_case {
  const char *what;
  std::string message;
  bool found;
  std::string name, data, ended_by;
};

// Ends with the empty line that closes the header, so whatever a case appends is already inside
// multipart b1.
const std::string TOP =
    "From: a@b\nSubject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n";
// Has no empty line at its end, so that a case can add a Content-Disposition before closing the
// header.
const std::string B64_HEAD =
    "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n";

// A boundary line may have only blanks and a line end behind the boundary or its closing "--", so
// "--b1x" and "--b1--x" stay data while a bare "--b1" ends the body. When the message itself is
// the attachment no multipart is open, and even "--b1--" is data. After a closing line its
// multipart is no longer open, so a later "--b1" starts no part.
TEST(MimeWalk, TheAttachmentsBodyAndWhatEndsIt) {
  const walk_case cases[] = {
      {"after a text part, ended by the closing line",
       TOP + "preamble\n--b1\nContent-Type: text/plain\n\nhello\n--b1\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n\n--b1--\nepilogue\n",
       true, "f.bin", "QUJD\n\n", "--b1--\n"},
      {"ended by the next part's boundary line, blanks behind it",
       TOP + "--b1\n" + B64_HEAD + "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n" +
           "--b1 \t\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=g.bin\n\nRUZH\n--b1--\n",
       true, "f.bin", "QUJD\n", "--b1 \t\n"},
      {"in a multipart inside the multipart",
       TOP + "--b1\nContent-Type: multipart/alternative; boundary=b2\n\n--b2\n" +
           "Content-Type: text/plain\n\nx\n--b2\n" +
           "Content-Type: image/png; name=p.png\nContent-Transfer-Encoding: base64\n\n" +
           "iVBO\n--b2--\n--b1--\n",
       true, "p.png", "iVBO\n", "--b2--\n"},
      {"an inner multipart never closed ends at the outer boundary",
       TOP + "--b1\nContent-Type: multipart/related; boundary=b2\n\n--b2\n" + B64_HEAD +
           "Content-Disposition: inline; filename=i.bin\n\nQUJD\n--b1--\n",
       true, "i.bin", "QUJD\n", "--b1--\n"},
      {"lines that only start like a boundary are the body's",
       TOP + "--b1\n" + B64_HEAD + "Content-Disposition: attachment; filename=f.bin\n\n" +
           "QUJD\n--b1x\n--b1--x\n-b1\n--b1",
       true, "f.bin", "QUJD\n--b1x\n--b1--x\n-b1\n", "--b1"},
      {"base64 that names no file, and a named part in another encoding, are passed over",
       TOP + "--b1\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=\n--b1\n" +
           "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n" +
           "Content-Disposition: attachment; filename=n.txt\n\nnote=\n--b1\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n--b1--\n",
       true, "f.bin", "QUJD\n", "--b1--\n"},
      {"only the first of two attachments",
       TOP + "--b1\n" + B64_HEAD + "Content-Disposition: attachment; filename=one\n\nT05F\n" +
           "--b1\n" + B64_HEAD + "Content-Disposition: attachment; filename=two\n\nVFdP\n--b1--\n",
       true, "one", "T05F\n", "--b1\n"},
      {"a part whose header a boundary cuts off has no body",
       TOP + "--b1\nContent-Type: text/plain\n--b1\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n--b1--\n",
       true, "f.bin", "QUJD\n", "--b1--\n"},
      {"the message itself, its body to the end of the input",
       "Subject: s\nMIME-Version: 1.0\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=\"whole.bin\"\n\nQUJD\n--b1--\nRUZH\n",
       true, "whole.bin", "QUJD\n--b1--\nRUZH\n", ""},
      {"no part behind the closing line",
       TOP + "--b1\nContent-Type: text/plain\n\nx\n--b1--\n--b1\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n",
       false, "", "", ""},
      {"a multipart without a boundary is one body",
       "Content-Type: multipart/mixed\n\n--b1\n" + B64_HEAD +
           "Content-Disposition: attachment; filename=f.bin\n\nQUJD\n",
       false, "", "", ""},
      {"a header that never ends", B64_HEAD + "Content-Disposition: attachment; filename=f.bin\n",
       false, "", "", ""},
      {"a plain mail with uu in it", "Subject: s\n\nbegin 644 f.bin\nM86)C\n`\nend\n", false, "",
       "", ""},
  };
  for (const walk_case &c : cases) {
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (cr ? ", CR LF" : ", LF"));
      // The line ends belong to the gathered lines, so data and ended_by are converted along with
      // the message. The name is not: no CR may slip into it.
      const walked got = walk(cr ? with_crlf(c.message) : c.message);
      EXPECT_EQ(got.found, c.found);
      EXPECT_EQ(got.found_events, c.found ? 1 : 0);
      EXPECT_EQ(got.name, c.name);
      EXPECT_EQ(got.data, cr ? with_crlf(c.data) : c.data);
      EXPECT_EQ(got.ended_by, cr ? with_crlf(c.ended_by) : c.ended_by);
    }
  }
}

TEST(MimeWalk, MultipartsNestedPastTheDepthArePassedOverWhole) {
  std::string message;
  // Runs to MIME_DEPTH_MAX inclusive, one multipart too many: with a limit of 16 it writes L0 to
  // L16. The walk does not open L16, so "--L16" is no boundary line to it (L1 fits its start, but
  // the "6" behind is no blank), and the attachment's header is read as body text.
  for (int level = 0; level <= MIME_DEPTH_MAX; ++level) {
    message += "Content-Type: multipart/mixed; boundary=L" + std::to_string(level) + "\n\n--L" +
               std::to_string(level) + "\n";
  }
  message += B64_HEAD + "Content-Disposition: attachment; filename=deep\n\nQUJD\n";
  EXPECT_FALSE(walk(message).found);
  // One level less is read to the attachment.
  const std::size_t cut =
      message.find("Content-Type: multipart/mixed; boundary=L" + std::to_string(MIME_DEPTH_MAX));
  // Drops the header and boundary line of the deepest multipart only. The "--L15" line before the
  // cut then opens the part that B64_HEAD describes.
  const std::string shallower = message.substr(0, cut) + message.substr(message.find(B64_HEAD));
  EXPECT_EQ(walk(shallower).name, "deep");
}

struct named {
  const char *what;
  std::string name;  // as given to the mailer
};

// The UTF-8 literal is split before the "e" because a hex escape takes in every hex digit that
// follows, and "e" is one.
const named NAMES[] = {
    {"a plain name", "data.bin"},
    {"spaces", "my data file.tar.gz"},
    {"UTF-8",
     "gr\xC3\xBC\xC3\x9F"
     "e \xE6\x97\xA5\xE6\x9C\xAC.bin"},
    {"long enough to be cut into sections", std::string(90, 'n') + " \xC3\xA9t\xC3\xA9.bin"},
};

TEST(MimeWalk, PythonsMessagesInEveryLayout) {
  SKIP_WITHOUT_PYTHON();
  const std::string payload = random_payload(1000, 3);
  const mime_layout layouts[] = {mime_layout::mixed, mime_layout::nested, mime_layout::alone,
                                 mime_layout::type_name, mime_layout::passed};
  for (mime_layout layout : layouts) {
    for (const named &n : NAMES) {
      const mime_message m = python_mime(payload, n.name, layout);
      for (bool cr : {false, true}) {
        SCOPED_TRACE(std::string(n.what) + ", layout " + std::to_string(static_cast<int>(layout)) +
                     (cr ? ", CR LF" : ", LF"));
        const walked got = walk(cr ? with_crlf(m.text) : m.text);
        // Ends the whole test, not just this combination, when nothing was found.
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.name, n.name);
        // In a multipart the line end in front of the boundary line is the
        // boundary's: the body shows one empty line more.
        const std::string body = layout == mime_layout::alone ? m.body : m.body + "\n";
        EXPECT_EQ(got.data, cr ? with_crlf(body) : body);
        EXPECT_EQ(base64_bytes(got.data), payload);
      }
    }
  }
}

TEST(MimeWalk, UuenviewsMessage) {
  SKIP_WITHOUT_UUENVIEW();
  const std::string payload = random_payload(5000, 7);
  const walked got = walk(uuenview_mime(payload, "my file.bin"));
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.name, "my file.bin");
  EXPECT_EQ(base64_bytes(got.data), payload);
  // The boundary is uuenview's own choice, so only its leading dashes are checked. A body that ran
  // to the end of the input would leave ended_by empty and fail here.
  EXPECT_EQ(got.ended_by.substr(0, 2), "--");
}

}  // namespace
