// The yEnc oracles, run in a scratch directory of their own.
#include "support/yenc_oracle.h"

#include <gtest/gtest.h>

#include "support/run.h"

namespace {

// Debian's own Python, which the python3-yenc and python3-sabyenc packages
// install into (another python3 on the PATH may not see them).
constexpr const char *DEBIAN_PYTHON = "/usr/bin/python3";

}  // namespace

std::vector<std::string> yenc_articles(const std::string &payload, const std::string &name,
                                       const yenc_post_style &style) {
  scratch_dir dir;
  dir.write("payload", payload);
  std::vector<std::string> args = {QUILTA_SOURCE_DIR "/tests/support/yenc_post.py",
                                   style.encoder,
                                   "payload",
                                   name,
                                   std::to_string(style.parts),
                                   "."};
  if (style.lf) args.push_back("--lf");
  if (!style.total) args.push_back("--no-total");
  const run_result r = run_program(DEBIAN_PYTHON, dir.path(), args);
  if (r.status != 0) {
    ADD_FAILURE() << "yenc_post.py (Debian: python3-yenc python3-sabyenc) failed: " << r.out;
    return {};
  }
  std::vector<std::string> articles;
  for (int k = 1; k <= style.parts; ++k) articles.push_back(dir.read("article." + std::to_string(k)));
  return articles;
}

std::vector<std::string> uuenview_parts(const std::string &payload, const std::string &name,
                                        int lines) {
  scratch_dir dir;
  dir.write(name, payload);
  // "-LINES", built so that GCC 12 sees no overlap in a string insert.
  std::string per_part(1, '-');
  per_part += std::to_string(lines);
  const run_result r =
      run_program("/usr/bin/uuenview", dir.path(), {"-y", per_part, "-od", ".", name});
  if (r.status != 0) {
    ADD_FAILURE() << "uuenview (Debian: uudeview) failed: " << r.out;
    return {};
  }
  std::vector<std::string> parts;
  for (const auto &[file, bytes] : dir.snapshot())
    if (file != name) parts.push_back(bytes);
  return parts;
}
