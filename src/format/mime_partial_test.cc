// message/partial pieces: the message their bodies make, on sets that
// Python's email package and uuenview split; and every way a set can be
// wrong, by hand.
#include "format/mime_partial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/mime_walk.h"
#include "support/encode.h"
#include "support/mime_fixture.h"

namespace {

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// What the set made of the pieces, fed one after the other.
struct reassembled {
  std::string message;            // the lines judged PARTIAL_BODY, joined
  std::vector<partial_end> ends;  // end_piece of each piece
  int refused_at = 0;             // the piece a verdict refused (PARTIAL_NONE or _WRONG), or 0
  partial_verdict refusal = PARTIAL_BODY;
};

reassembled reassemble(const std::vector<std::string> &pieces) {
  partial_set set;
  reassembled got;
  for (const std::string &piece : pieces) {
    set.start_piece();
    for (const std::string &l : text_lines(piece)) {
      const partial_verdict v = set.line(bytes(l), static_cast<int>(l.size()));
      if (v == PARTIAL_BODY) got.message += l;
      if ((v == PARTIAL_NONE || v == PARTIAL_WRONG) && got.refused_at == 0) {
        got.refused_at = set.piece_no();
        got.refusal = v;
      }
    }
    got.ends.push_back(set.end_piece());
    if (got.ends.back() != PARTIAL_MORE) break;
  }
  return got;
}

// The attachment's name and its body lines in a message.
std::pair<std::string, std::string> attachment(const std::string &message) {
  mime_walk w;
  std::pair<std::string, std::string> got;
  for (const std::string &l : text_lines(message)) {
    const mime_event e = w.line(bytes(l), static_cast<int>(l.size()));
    if (e == MIME_FOUND)
      got.first.assign(reinterpret_cast<const char *>(w.name()),
                       static_cast<std::size_t>(w.name_len()));
    if (e == MIME_DATA) got.second += l;
  }
  return got;
}

TEST(MimePartial, PythonsPiecesJoinToTheMessage) {
  SKIP_WITHOUT_PYTHON();
  const mime_message m = python_mime(random_payload(20000, 5), "big file.bin", mime_layout::mixed);
  for (int count : {1, 2, 5}) {
    const std::vector<std::string> pieces = python_partials(m.text, count, "set.1@example.org");
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (cr ? " pieces, CR LF" : " pieces, LF"));
      std::vector<std::string> sent = pieces;
      if (cr)
        for (std::string &p : sent) p = with_crlf(p);
      const reassembled got = reassemble(sent);
      EXPECT_EQ(got.refused_at, 0);
      EXPECT_EQ(got.message, cr ? with_crlf(m.text) : m.text);
      std::vector<partial_end> ends(static_cast<std::size_t>(count - 1), PARTIAL_MORE);
      ends.push_back(PARTIAL_WHOLE);
      EXPECT_EQ(got.ends, ends);
      // The message's own header starts the first piece's body.
      EXPECT_EQ(attachment(got.message).first, "big file.bin");
    }
  }
}

TEST(MimePartial, ASetThatGivesNoTotalIsNeverWhole) {
  SKIP_WITHOUT_PYTHON();
  const mime_message m = python_mime(random_payload(3000, 6), "f.bin", mime_layout::alone);
  const reassembled got = reassemble(python_partials(m.text, 3, "no-total@x", false));
  EXPECT_EQ(got.refused_at, 0);
  EXPECT_EQ(got.message, m.text);
  EXPECT_EQ(got.ends, (std::vector<partial_end>{PARTIAL_MORE, PARTIAL_MORE, PARTIAL_MORE}));
}

TEST(MimePartial, UuenviewsPostedPieces) {
  SKIP_WITHOUT_UUENVIEW();
  const std::string payload = random_payload(40000, 8);
  const std::vector<std::string> pieces = uuenview_partials(payload, "big.bin", 200);
  ASSERT_GE(pieces.size(), 3u);
  const reassembled got = reassemble(pieces);
  EXPECT_EQ(got.refused_at, 0);
  EXPECT_EQ(got.ends.back(), PARTIAL_WHOLE);
  EXPECT_EQ(got.ends.size(), pieces.size());
  EXPECT_EQ(attachment(got.message).first, "big.bin");
}

// A piece by hand: its Content-Type's parameters, and a body line.
std::string piece(const std::string &params, const std::string &body = "QUJD\n") {
  return "Subject: s\nContent-Type: message/partial; " + params + "\n\n" + body;
}

struct wrong_case {
  const char *what;
  std::vector<std::string> pieces;
  int refused_at;  // the piece refused
  partial_verdict refusal;
};

TEST(MimePartial, EveryWayASetIsWrong) {
  const wrong_case cases[] = {
      {"a number missing",
       {piece("id=a; number=1; total=3"), piece("id=a; number=3; total=3")},
       2,
       PARTIAL_WRONG},
      {"out of order", {piece("id=a; number=2"), piece("id=a; number=1")}, 1, PARTIAL_WRONG},
      {"ids that differ",
       {piece("id=a; number=1"), piece("id=b; number=2; total=2")},
       2,
       PARTIAL_WRONG},
      {"ids that differ in case",
       {piece("id=a; number=1"), piece("id=A; number=2; total=2")},
       2,
       PARTIAL_WRONG},
      {"no id", {piece("number=1; total=1")}, 1, PARTIAL_WRONG},
      {"totals that differ",
       {piece("id=a; number=1; total=3"), piece("id=a; number=2; total=4")},
       2,
       PARTIAL_WRONG},
      {"a total under the number",
       {piece("id=a; number=1"), piece("id=a; number=2"), piece("id=a; number=3; total=2")},
       3,
       PARTIAL_WRONG},
      {"a piece that is no message/partial one",
       {piece("id=a; number=1"), "Subject: s\nContent-Type: text/plain\n\nQUJD\n"},
       2,
       PARTIAL_WRONG},
      {"a first piece that is none: no set",
       {"Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"},
       1,
       PARTIAL_NONE},
  };
  for (const wrong_case &c : cases) {
    SCOPED_TRACE(c.what);
    const reassembled got = reassemble(c.pieces);
    EXPECT_EQ(got.refused_at, c.refused_at);
    EXPECT_EQ(got.refusal, c.refusal);
    // The set breaks there, and no line of the refused piece is the
    // message's: only the body line of each piece before it.
    EXPECT_EQ(got.ends.size(), static_cast<std::size_t>(c.refused_at));
    EXPECT_EQ(got.ends.back(), PARTIAL_BROKEN);
    std::string before;
    for (int k = 1; k < c.refused_at; ++k) before += "QUJD\n";
    EXPECT_EQ(got.message, before);
  }
}

TEST(MimePartial, TheEndOfASet) {
  // Whole at the piece whose number is the total, the total given first
  // in the last piece or in the first.
  EXPECT_EQ(reassemble({piece("id=a; number=1"), piece("id=a; number=2; total=2")}).ends,
            (std::vector<partial_end>{PARTIAL_MORE, PARTIAL_WHOLE}));
  EXPECT_EQ(reassemble({piece("id=a; number=1; total=2"), piece("id=a; number=2")}).ends,
            (std::vector<partial_end>{PARTIAL_MORE, PARTIAL_WHOLE}));
  EXPECT_EQ(reassemble({piece("id=\"x@y\"; number=1; total=1")}).ends,
            (std::vector<partial_end>{PARTIAL_WHOLE}));
  // The piece that gave the total closes the set; one behind it is never
  // read.
  EXPECT_EQ(reassemble({piece("id=a; number=1; total=1"), piece("id=a; number=2")}).ends,
            (std::vector<partial_end>{PARTIAL_WHOLE}));
  // A piece that ends inside its own header is broken.
  EXPECT_EQ(reassemble({piece("id=a; number=1"), "Content-Type: message/partial; id=a\n"}).ends,
            (std::vector<partial_end>{PARTIAL_MORE, PARTIAL_BROKEN}));
}

}  // namespace
