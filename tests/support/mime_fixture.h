// MIME messages made by real mailers' code, the tests' oracles for
// attachments: Python's email package (python3), and uuenview's MIME mode
// (Debian's uudeview package), of which only the encoder is run.
#ifndef QUILTA_TESTS_SUPPORT_MIME_FIXTURE_H_
#define QUILTA_TESTS_SUPPORT_MIME_FIXTURE_H_

#include <string>
#include <vector>

// The path of a program found on PATH; empty when there is none.
std::string tool_path(const std::string &name);

// How Python's email package lays the message out.
enum class mime_layout {
  mixed,      // multipart/mixed: a text part, then the attachment
  nested,     // multipart/mixed holding multipart/alternative (text, html), then the attachment
  alone,      // no multipart: the message itself is the attachment
  type_name,  // the name only in Content-Type's name=, no Content-Disposition
  passed,     // a text part in base64, a named quoted-printable part, then the attachment
};

struct mime_message {
  std::string text;  // the whole message, each line ended by LF
  std::string body;  // the attachment's body as the message carries it
};

// payload attached under name, as Python's email package writes it.
mime_message python_mime(const std::string &payload, const std::string &name, mime_layout layout);

// message cut into count message/partial pieces of about equal lines, as a
// mailer splits a large one: each piece a message of its own with
// "Content-Type: message/partial; id=...; number=k; total=n" (total
// left out of every piece when with_total is false), its body the next
// lines of message. The headers are made by Python's email package.
std::vector<std::string> python_partials(const std::string &message, int count,
                                         const std::string &id, bool with_total = true);

// payload attached under name to a short mail, by "uuenview -b -a".
std::string uuenview_mime(const std::string &payload, const std::string &name);

// payload as uuenview posts it in base64 (-b -p): message/partial pieces of
// lines lines each (at least 200), as the news server gets them.
std::vector<std::string> uuenview_partials(const std::string &payload, const std::string &name,
                                           int lines);

#define SKIP_WITHOUT_TOOL(tool, package)                                                         \
  do {                                                                                           \
    if (tool_path(tool).empty()) GTEST_SKIP() << tool " is not installed (Debian: " package ")"; \
  } while (0)
#define SKIP_WITHOUT_PYTHON() SKIP_WITHOUT_TOOL("python3", "python3")
#define SKIP_WITHOUT_UUENVIEW() SKIP_WITHOUT_TOOL("uuenview", "uudeview")

#endif  // QUILTA_TESTS_SUPPORT_MIME_FIXTURE_H_
