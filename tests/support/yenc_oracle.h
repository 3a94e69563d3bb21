// yEnc postings made by Debian's encoders, the tests' oracles for yEnc:
// python3-yenc and python3-sabyenc (through yenc_post.py), and uuenview's
// yEnc mode for parts as an older encoder cuts them.
#ifndef QUILTA_TESTS_SUPPORT_YENC_ORACLE_H_
#define QUILTA_TESTS_SUPPORT_YENC_ORACLE_H_

#include <string>
#include <vector>

struct yenc_post_style {
  std::string encoder = "sabyenc";  // "sabyenc" or "yenc"
  int parts = 1;                    // at most the payload's size when above 1
  bool lf = false;                  // lines end in LF alone, not CR LF
  bool total = true;                // =ybegin gives total= (parts of several)
};

// The articles of payload, posted under name (UTF-8) as the style says,
// part 1 first: headers, an empty line, then the yEnc lines (see
// yenc_post.py). Fails the test, and gives none, when the encoder cannot run.
std::vector<std::string> yenc_articles(const std::string &payload, const std::string &name,
                                       const yenc_post_style &style = {});

// The parts that uuenview -y writes of payload in a file called name, at
// most lines data lines each (200 or more): no headers, LF line ends, no
// total=, the whole file's crc32= in the last part. Fails the test, and
// gives none, when uuenview cannot run.
std::vector<std::string> uuenview_parts(const std::string &payload, const std::string &name,
                                        int lines);

#endif  // QUILTA_TESTS_SUPPORT_YENC_ORACLE_H_
