// MIME attachments seen from outside: a message decoded under -NM and as
// a set of one piece, message/partial sets joined and decoded, on fixtures
// that Python's email package and uuenview write; and the sets and messages
// that must fail, every piece kept.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/encode.h"
#include "support/mime_fixture.h"
#include "support/run.h"

namespace {

// Puts a CR before each LF without looking for one already there, so the text must come in with
// bare LFs: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The search goes on behind the inserted text, so `to` may itself contain `from` without being
// replaced again; the test with the long text part relies on this. `from` must not be empty, since
// an empty string is found at each position and the loop would not end. Text without `from` comes
// back unchanged and nothing tells the caller.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The blank line belongs to the console text even when decoding fails later, so the failing cases
// append their error line, with its leading "\r", straight to this result.
std::string decoding(const std::string &input, const std::string &output) {
  return "b64Decoding " + input + " --> " + output + "..\n\n";
}

// The empty line comes once, behind the last piece: joined(2) is "PART.001..  done\nPART.002..
// done\n\n". It stands for a join that went through, so a test of a join that stops halfway has to
// build its own text.
std::string joined(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += part_name(k) + "..  done\n";
  return text + "\n";
}

// A single piece is still shown as a range, "1-1".
std::string removing(int count) {
  return "Removing segments 1-" + std::to_string(count) + ".. done\n";
}

// The literal is split because a hex escape takes in as many hex digits as follow: unsplit, the
// "e" would be read as part of \x9F.
const std::string UTF8_NAME =
    "gr\xC3\xBC\xC3\x9F"
    "e datei.bin";

// -NM on one message: the attachment decoded under its name, the message
// left as it was.
TEST(Mime, OneMessageUnderNoMerge) {
  SKIP_WITHOUT_PYTHON();
  struct message_case {
    const char *what;
    std::size_t size;
    std::string name;
    mime_layout layout;
  };
  // Sizes 0 to 4 go through the ends base64 can have: 1 byte leaves two padding characters, 2
  // bytes one, 3 bytes none, and 4 bytes a whole group followed by a padded one. 57 bytes make
  // exactly 76 characters, one full line with nothing behind it.
  const message_case cases[] = {
      {"0 bytes", 0, "empty.bin", mime_layout::mixed},
      {"1 byte", 1, "one.bin", mime_layout::mixed},
      {"2 bytes", 2, "two.bin", mime_layout::alone},
      {"3 bytes", 3, "three.bin", mime_layout::nested},
      {"4 bytes", 4, "four.bin", mime_layout::type_name},
      {"57 bytes: one full line", 57, "line.bin", mime_layout::mixed},
      {"large", 300000, "large file.bin", mime_layout::mixed},
      {"a name in UTF-8", 1000, UTF8_NAME, mime_layout::mixed},
      {"a long name in sections", 1000, std::string(100, 'n') + ".bin", mime_layout::nested},
      {"other parts passed over", 1000, "after.bin", mime_layout::passed},
  };
  for (const message_case &c : cases) {
    // The seed follows from the size, so a failing case gives the same bytes when run again. The +
    // 1 keeps the seed of the empty payload from being 0.
    const std::string payload = random_payload(c.size, static_cast<unsigned>(c.size) + 1);
    const mime_message m = python_mime(payload, c.name, c.layout);
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (cr ? ", CR LF" : ", LF"));
      scratch_dir dir;
      dir.write("mail.eml", cr ? crlf(m.text) : m.text);
      auto before = dir.snapshot();
      run_result r = run_quilta(dir, {"mail.eml", "-NM"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, BANNER + decoding("mail.eml", c.name));
      auto after = dir.snapshot();
      EXPECT_EQ(after[c.name], payload);
      // With the output taken out, the rest must equal the earlier snapshot, which shows both that
      // mail.eml is unchanged and that no other file, such as a temp.uue, was left.
      after.erase(c.name);
      EXPECT_EQ(after, before);
    }
  }
}

// A message as the only piece: joined as it stands, decoded, removed.
TEST(Mime, AMessageAsASetOfOnePiece) {
  SKIP_WITHOUT_PYTHON();
  const std::string payload = random_payload(5000, 11);
  const mime_message m = python_mime(payload, "one piece.bin", mime_layout::mixed);
  for (bool cr : {false, true}) {
    SCOPED_TRACE(cr ? "CR LF" : "LF");
    scratch_dir dir;
    dir.write_pieces({cr ? crlf(m.text) : m.text});
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + joined(1) + decoding("temp.uue", "one piece.bin") + removing(1));
    auto after = dir.snapshot();
    EXPECT_EQ(after["one piece.bin"], payload);
    EXPECT_EQ(after.size(), 2u);  // the output and temp.uue
  }
}

// message/partial pieces, each PART.k one piece: joined into the message
// in temp.uue, its attachment decoded, the pieces removed.
TEST(Mime, PartialSetsJoinAndDecode) {
  SKIP_WITHOUT_PYTHON();
  const std::string payload = random_payload(60000, 12);
  const mime_message m = python_mime(payload, UTF8_NAME, mime_layout::mixed);
  // The message is cut while it has bare LFs, and the CRs go into each piece afterwards, since
  // crlf() would double any already there.
  const std::vector<std::string> pieces = python_partials(m.text, 4, "set@example.org");
  for (bool cr : {false, true}) {
    SCOPED_TRACE(cr ? "CR LF" : "LF");
    scratch_dir dir;
    std::vector<std::string> sent = pieces;
    if (cr)
      for (std::string &p : sent) p = crlf(p);
    dir.write_pieces(sent);
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + joined(4) + decoding("temp.uue", UTF8_NAME) + removing(4));
    auto after = dir.snapshot();
    EXPECT_EQ(after[UTF8_NAME], payload);
    // The output and temp.uue; a piece left behind would raise the count.
    EXPECT_EQ(after.size(), 2u);
  }
}

// The number of pieces is up to uuenview, so the expected console text is built from the count it
// produced. Fewer than three pieces end the test before the run, as they would hardly try the
// join.
TEST(Mime, UuenviewsPostedPieces) {
  SKIP_WITHOUT_UUENVIEW();
  const std::string payload = random_payload(50000, 13);
  const std::vector<std::string> pieces = uuenview_partials(payload, "posted.bin", 250);
  ASSERT_GE(pieces.size(), 3u);
  scratch_dir dir;
  dir.write_pieces(pieces);
  run_result r = run_quilta(dir, {});
  const int n = static_cast<int>(pieces.size());
  EXPECT_EQ(r.out, BANNER + joined(n) + decoding("temp.uue", "posted.bin") + removing(n));
  EXPECT_EQ(dir.read("posted.bin"), payload);
}

// Sets that are not whole or not one: the error line under the piece that
// shows it, no output, every piece as it was.
TEST(Mime, PartialSetsThatMustFailKeepEveryPiece) {
  SKIP_WITHOUT_PYTHON();
  const mime_message m = python_mime(random_payload(30000, 14), "set.bin", mime_layout::mixed);
  const std::vector<std::string> three = python_partials(m.text, 3, "a@example.org");
  // Cut from the same message into as many pieces as `three`, so that a piece taken from here is
  // wrong by its id and not by its number.
  const std::vector<std::string> other = python_partials(m.text, 3, "b@example.org");
  const std::vector<std::string> untotalled = python_partials(m.text, 3, "a@example.org", false);
  struct failing_case {
    const char *what;
    std::vector<std::string> pieces;
    int failing;  // the piece whose name the error line bears
  };
  // `failing` counts places in the directory, not the numbers the pieces carry. With {three[0],
  // three[2]}, PART.002 holds the third piece where the second is due, so 2 fails. When the last
  // piece is missing, both files join and the absent PART.003 is named; without a total, three
  // good pieces lead on to PART.004.
  const failing_case cases[] = {
      {"a number missing", {three[0], three[2]}, 2},
      {"two pieces swapped", {three[0], three[2], three[1]}, 2},
      {"the first piece missing", {three[1], three[2]}, 1},
      {"ids that differ", {three[0], other[1], three[2]}, 2},
      {"the last piece missing", {three[0], three[1]}, 3},
      {"no piece gives the total", untotalled, 4},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write_pieces(c.pieces);
    auto before = dir.snapshot();
    run_result r = run_quilta(dir, {});
    const std::string name = part_name(c.failing);
    // A piece that exists has its "PART.002.. " printed before the error line. One past the end of
    // the set, such as 3 with two pieces written, gets the error line alone.
    const bool opened = c.failing <= static_cast<int>(c.pieces.size());
    EXPECT_EQ(r.status, 1);
    std::string progress;
    for (int k = 1; k < c.failing; ++k) progress += part_name(k) + "..  done\n";
    EXPECT_EQ(r.out, BANNER + progress + (opened ? name + ".. " : "") + "\r" + name +
                         ": Part out of order or missing\n");
    auto after = dir.snapshot();
    // A failed join may leave a temp.uue; this test is about the pieces, and the erase does
    // nothing if there is none.
    after.erase("temp.uue");
    EXPECT_EQ(after, before);
  }
}

// The headers are read wherever they stand: far past the first 4096 bytes,
// behind a long text part.
TEST(Mime, HeadersPastTheBeginLinesWindow) {
  SKIP_WITHOUT_PYTHON();
  const std::string payload = random_payload(2000, 15);
  const mime_message m = python_mime(payload, "far.bin", mime_layout::mixed);
  std::string received;
  // Each line has at least 52 bytes, so 120 of them pass 6000 bytes and put even the message's own
  // headers beyond the first 4096. The 8000 letters then push the attachment's headers past 14000.
  for (int i = 0; i < 120; ++i)
    received += "Received: from relay" + std::to_string(i) + ".example.org by mx.example.net\n";
  const std::string long_text(8000, 'x');
  std::string text = received + replaced(m.text, "The file is attached.\n",
                                         "The file is attached.\n" + long_text + "\n");
  scratch_dir dir;
  dir.write("mail.eml", text);
  run_result r = run_quilta(dir, {"mail.eml", "-NM"});
  EXPECT_EQ(r.out, BANNER + decoding("mail.eml", "far.bin"));
  EXPECT_EQ(dir.read("far.bin"), payload);
}

// uu in a text part is read as it always was, ahead of an attachment.
TEST(Mime, UuInATextPartIsReadAsBefore) {
  SKIP_WITHOUT_PYTHON();
  const std::string uu_payload = random_payload(500, 16);
  const mime_message m = python_mime(random_payload(500, 17), "attached.bin", mime_layout::mixed);
  // The uu data take the place of the sentence in the text part, with their CR LFs turned into LFs
  // to match the message around them. Were the sentence not found, the attachment would be decoded
  // and the checks below would fail.
  const std::string text =
      replaced(m.text, "The file is attached.\n",
               replaced(encode_file(uu_payload, "uu.bin", encoding::uu_grave), "\r\n", "\n"));
  scratch_dir dir;
  dir.write("mail.eml", text);
  run_result r = run_quilta(dir, {"mail.eml", "-NM"});
  EXPECT_EQ(r.out, BANNER + "uuDecoding mail.eml --> uu.bin..\n\n");
  EXPECT_EQ(dir.read("uu.bin"), uu_payload);
  // The run ends with the uu file; the attachment behind it is not decoded as well.
  EXPECT_FALSE(dir.exists("attached.bin"));
}

// The name rules of begin lines: the directory part dropped, a piece's
// name refused.
TEST(Mime, TheNameRulesOfBeginLines) {
  SKIP_WITHOUT_PYTHON();
  const std::string payload = random_payload(100, 18);
  {
    scratch_dir dir;
    dir.write("mail.eml", python_mime(payload, "../up/evil.bin", mime_layout::mixed).text);
    run_result r = run_quilta(dir, {"mail.eml", "-NM"});
    EXPECT_EQ(r.out, BANNER + decoding("mail.eml", "evil.bin"));
    EXPECT_EQ(dir.read("evil.bin"), payload);
  }
  {
    scratch_dir dir;
    // The attachment's name differs from the piece PART.001 in case only and is still refused. The
    // refusal comes after the join but before any decoding line, and the piece stays.
    dir.write_pieces({python_mime(payload, "part.001", mime_layout::mixed).text});
    auto before = dir.snapshot();
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.out, BANNER + joined(1) + "\rpart.001: Access denied\n");
    auto after = dir.snapshot();
    after.erase("temp.uue");
    EXPECT_EQ(after, before);
  }
}

// Messages that must fail under -NM: the error line, and nothing made.
TEST(Mime, MessagesThatMustFail) {
  SKIP_WITHOUT_PYTHON();
  const mime_message m = python_mime(random_payload(3000, 19), "f.bin", mime_layout::mixed);
  const mime_message qp = python_mime(random_payload(30, 20), "last.bin", mime_layout::passed);
  const std::size_t body_at = m.text.find(m.body);
  // 77 characters are the first full line with its LF. The 40 kept are ten whole base64 groups, so
  // the line would decode by itself; the damage is that it is short with more data behind it.
  const std::string damaged = replaced(m.text, m.body.substr(0, 77), m.body.substr(0, 40) + "\n");
  struct failing_case {
    const char *what;
    std::string text;
    std::string console;  // behind the banner
  };
  // The cut falls at the first LF from offset 200 of the body. Lines take 77 bytes with their LF,
  // so that is the end of the third line, at offset 230, and the data stop on a whole line.
  const failing_case cases[] = {
      {"no attachment in base64 that names a file",
       replaced(qp.text, "filename=\"last.bin\"", "x=y"), "\rmail.eml: No 'begin' found\n"},
      {"cut behind a line of the attachment, its boundary lost",
       m.text.substr(0, m.text.find('\n', body_at + 200) + 1),
       decoding("mail.eml", "f.bin") + "\rmail.eml: No 'end' found\n"},
      {"a line of the attachment cut short", damaged,
       decoding("mail.eml", "f.bin") + "\rmail.eml: Damaged data line\n"},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write("mail.eml", c.text);
    auto before = dir.snapshot();
    run_result r = run_quilta(dir, {"mail.eml", "-NM"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + c.console);
    // No file is left out of this comparison: f.bin must be missing even where the console shows
    // that its decoding had begun.
    EXPECT_EQ(dir.snapshot(), before);
  }
}

}  // namespace
