// Runs of Python's email package and of uuenview in a scratch directory.
#include "support/mime_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/run.h"

namespace {

// Writes message.eml and body.txt for "message PAYLOAD NAME LAYOUT", and
// piece.1 ... piece.N for "partial MESSAGE COUNT ID WITH_TOTAL".
constexpr const char *MAKE_MIME = R"PY(
import sys
from email import encoders
from email.message import EmailMessage, Message
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

def headers(m, subject):
    m['From'] = 'Sender <sender@example.org>'
    m['To'] = 'reader@example.net'
    m['Subject'] = subject

def write(name, text):
    with open(name, 'w', encoding='utf-8', errors='surrogateescape', newline='') as f:
        f.write(text)

def message(payload_path, name, layout):
    payload = open(payload_path, 'rb').read()
    if layout == 'type_name':
        m = MIMEMultipart()
        headers(m, 'a file')
        m.attach(MIMEText('The file is attached.\n'))
        part = MIMEBase('application', 'octet-stream')
        part.set_param('name', name)
        part.set_payload(payload)
        encoders.encode_base64(part)
        m.attach(part)
        return m, part
    m = EmailMessage()
    headers(m, 'a file')
    if layout == 'alone':
        m.set_content(payload, maintype='application', subtype='octet-stream', filename=name)
        return m, m
    if layout == 'nested':
        m.set_content('The file is attached.\n')
        m.add_alternative('<p>The file is attached.</p>\n', subtype='html')
    elif layout == 'passed':
        m.set_content('A note in base64, then one in quoted-printable.\n', cte='base64')
        m.add_attachment(b'begin of a note\n', maintype='text', subtype='plain',
                         filename='note.txt', cte='quoted-printable')
    else:
        m.set_content('The file is attached.\n')
    m.add_attachment(payload, maintype='application', subtype='octet-stream', filename=name)
    return m, m.get_payload()[-1]

def partial(message_path, count, msg_id, with_total):
    lines = open(message_path, 'r', encoding='utf-8', errors='surrogateescape',
                 newline='').read().splitlines(keepends=True)
    count = int(count)
    size = (len(lines) + count - 1) // count
    for k in range(1, count + 1):
        p = Message()
        headers(p, 'a file (%d/%d)' % (k, count))
        p['MIME-Version'] = '1.0'
        p['Content-Type'] = 'message/partial'
        p.set_param('id', msg_id)
        p.set_param('number', str(k))
        if with_total == '1':
            p.set_param('total', str(count))
        p.set_payload(''.join(lines[(k - 1) * size:k * size]))
        write('piece.%d' % k, p.as_string())

if sys.argv[1] == 'message':
    m, part = message(sys.argv[2], sys.argv[3], sys.argv[4])
    write('message.eml', m.as_string())
    write('body.txt', part.get_payload())
else:
    partial(*sys.argv[2:])
)PY";

// Puts a copy of the script into dir and runs it there, so relative names such as payload or
// piece.1 stay in the caller's scratch directory. The first of args becomes sys.argv[1], which
// picks message or partial. When no python3 is found the path is empty and cannot be executed, so
// that case ends in the throw too.
run_result run_python(const scratch_dir &dir, const std::vector<std::string> &args) {
  dir.write("make_mime.py", MAKE_MIME);
  std::vector<std::string> all = {"make_mime.py"};
  all.insert(all.end(), args.begin(), args.end());
  const run_result r = run_program(tool_path("python3"), dir.path(), all);
  if (r.status != 0) throw std::runtime_error("python3 make_mime.py failed: " + r.out);
  return r;
}

// The words must match the strings the script compares layout with. It has no test for "mixed":
// whatever it does not know takes the same else branch, so a misspelt word would give a mixed
// message and no error.
const char *layout_word(mime_layout layout) {
  switch (layout) {
    case mime_layout::mixed:
      return "mixed";
    case mime_layout::nested:
      return "nested";
    case mime_layout::alone:
      return "alone";
    case mime_layout::type_name:
      return "type_name";
    case mime_layout::passed:
      return "passed";
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new enumerator has no word.
  return "mixed";
}

}  // namespace

std::string tool_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    // stat follows symbolic links, so a link to a program counts. S_ISREG keeps out directories,
    // which usually carry execute bits as well.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
      return candidate;
  }
  return "";
}

mime_message python_mime(const std::string &payload, const std::string &name, mime_layout layout) {
  const scratch_dir dir;
  // The payload goes in as a file because a program argument cannot hold a NUL byte.
  dir.write("payload", payload);
  run_python(dir, {"message", "payload", name, layout_word(layout)});
  // Both files are read before dir goes out of scope and removes them. The script writes body.txt
  // without decoding it, so body is the base64 text, not the payload's bytes.
  return {dir.read("message.eml"), dir.read("body.txt")};
}

// The script rounds the lines per piece up: 10 lines with count 4 give a size of 3 and pieces of
// 3, 3, 3 and 1 lines, while 5 lines give 2, 2, 1 and an empty last body. A count of 0 makes the
// script divide by zero, which throws here.
std::vector<std::string> python_partials(const std::string &message, int count,
                                         const std::string &id, bool with_total) {
  const scratch_dir dir;
  dir.write("message.eml", message);
  run_python(dir, {"partial", "message.eml", std::to_string(count), id, with_total ? "1" : "0"});
  std::vector<std::string> pieces;
  for (int k = 1; k <= count; ++k) pieces.push_back(dir.read("piece." + std::to_string(k)));
  return pieces;
}

std::string uuenview_mime(const std::string &payload, const std::string &name) {
  const scratch_dir dir;
  dir.write(name, payload);
  dir.write("mail", "Subject: a file\nFrom: sender@example.org\n\nThe file is attached.\n");
  // The shell is there for the input redirection, which run_program does not offer. The tool's
  // path and the name arrive as $0 and $1 instead of being pasted into the command, so spaces or
  // quotes in a name need no escaping.
  const run_result r = run_program(
      "/bin/sh", dir.path(), {"-c", "\"$0\" -b -a \"$1\" < mail", tool_path("uuenview"), name});
  if (r.status != 0 || r.out.empty()) throw std::runtime_error("uuenview -b -a failed");
  return r.out;
}

std::vector<std::string> uuenview_partials(const std::string &payload, const std::string &name,
                                           int lines) {
  const scratch_dir dir;
  dir.write(name, payload);
  // uuenview hands each article to the program INEWS names; this one keeps
  // them as posted.1, posted.2, ...
  dir.write("inews",
            "#!/bin/sh\nn=1\nwhile [ -e posted.$n ]; do n=$((n + 1)); done\ncat > posted.$n\n");
  // chmod comes first because write sets no execute bit, and INEWS gets an absolute path through
  // $PWD. $1 is the line count, so 200 becomes the option -200.
  const run_result r = run_program(
      "/bin/sh", dir.path(),
      {"-c", "chmod +x inews && INEWS=\"$PWD/inews\" \"$0\" -b -\"$1\" -p alt.test \"$2\"",
       tool_path("uuenview"), std::to_string(lines), name});
  if (r.status != 0 || !dir.exists("posted.1")) throw std::runtime_error("uuenview -b -p failed");
  std::vector<std::string> pieces;
  // The inews script numbers without gaps, so the first missing number ends the list. Counting
  // also keeps the posting order, where sorting by name would put posted.10 before posted.2.
  for (int k = 1; dir.exists("posted." + std::to_string(k)); ++k)
    pieces.push_back(dir.read("posted." + std::to_string(k)));
  return pieces;
}
