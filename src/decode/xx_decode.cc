// The xx line decoder. A line is decoded only when it can be xx data (the
// rule is spelled out at decode_lines_ref): all its characters are of the
// alphabet, so each is looked up by its low seven bits in xx_table.
#include "decode/decoders.h"

#include <cstring>

#include "decode/codecs.h"
#include "decode/decode_run.h"
#include "decode/group_decode.h"
#include "decode/vector_kernels.h"
#include "format/data_line.h"
#include "io/buffers.h"
#include "io/line_reader.h"
#include "io/output_buffer.h"

unsigned char xx_table[128];

void build_xx_table() {
  std::memset(xx_table, 0, sizeof xx_table);
  for (int i = 0; i < 64; ++i) xx_table[xx_alphabet[i] & 127] = static_cast<unsigned char>(i);
}

namespace {

unsigned char value(unsigned char c) { return xx_table[c & 127]; }

// The group tables of every byte, made from xx_table as the call has just
// built it; a byte outside the alphabet is bad.
group_tables xx_groups() {
  unsigned char of[256], flags[256];
  for (int ch = 0; ch < 256; ++ch) {
    of[ch] = value(static_cast<unsigned char>(ch));
    flags[ch] = xx_value(static_cast<unsigned char>(ch)) < 0 ? GROUP_BAD : 0;
  }
  return make_group_tables(of, flags);
}

}  // namespace

void xx_decode(line_reader &in, output_buffer &out, std::int16_t *status) {
  xx_decode_via(chosen_vector_path(), in, out, status);
}

void xx_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks) {
  decode_start(in, out, status);
  build_xx_table();
  const group_tables groups = xx_groups();
  *status = decode_lines<xx_codec>(in, out, groups,
                                     group_kernels_for(group_codec::xx, path), marks);
  decode_finish(out, status);
}
