// Writes the sample pieces: sample/QUILT.TXT encoded as uu and split into
// three mail-like pieces, PART.001 to PART.003, in the directory given.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/encode.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample PAYLOAD DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream payload;
  payload << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> pieces = make_pieces(payload.str(), "QUILT.TXT", encoding::uu_grave, 3);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/PART.%03u", static_cast<unsigned>(i + 1));
    std::ofstream out(std::string(argv[2]) + name, std::ios::binary | std::ios::trunc);
    out << pieces[i];
    if (!out) return 1;
  }
  return 0;
}
