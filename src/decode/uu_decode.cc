// The uu line decoder. A line is decoded only when it can be uu data (the
// rule is spelled out at decode_lines_ref); its characters run from the
// space to the grave accent, which stands for 0 as the space does.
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

namespace {

struct uu_values {
  unsigned char of[256];
  unsigned char flags[256];
};

constexpr uu_values make_uu_values() {
  uu_values v{};
  for (int ch = 0; ch < 256; ++ch) {
    v.of[ch] = static_cast<unsigned char>(ch == '`' ? 0 : ch - 32);
    // As is_uu_char has it: the space to the grave accent.
    v.flags[ch] = static_cast<unsigned char>(ch < 32 || ch > 96 ? GROUP_BAD : ch == '`' ? GROUP_GRAVE : 0);
  }
  return v;
}

constexpr uu_values UU_VALUES = make_uu_values();
constexpr group_tables UU_GROUPS = make_group_tables(UU_VALUES.of, UU_VALUES.flags);

}  // namespace

void uu_decode(line_reader &in, output_buffer &out, std::int16_t *status) {
  uu_decode_via(chosen_vector_path(), in, out, status);
}

void uu_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks) {
  decode_start(in, out, status);
  *status = decode_lines<uu_codec>(in, out, UU_GROUPS,
                                     group_kernels_for(group_codec::uu, path), marks);
  decode_finish(out, status);
}
