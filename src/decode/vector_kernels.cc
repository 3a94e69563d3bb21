// The scalar kernels, which every host has, and the kernels of each path.
#include "decode/vector_kernels.h"

#include "decode/codecs.h"
#include "decode/group_decode.h"

namespace {

template <typename Codec>
constexpr group_kernels scalar_kernels() {
  return {decode_common_lines<Codec, false, scalar_groups>,
          decode_common_lines<Codec, Codec::SHORT_LINES, scalar_groups>,
          scalar_groups::run<false>, scalar_groups::run<Codec::SHORT_LINES>};
}

constexpr group_kernels UU_SCALAR = scalar_kernels<uu_codec>();
constexpr group_kernels XX_SCALAR = scalar_kernels<xx_codec>();

// The kernels of every path, by codec and path, filled in once: a path whose
// code the build lacks takes the one below it, and the AVX2 loops decode a
// single line's groups with the baseline's.
struct path_kernels {
  group_kernels of[2][3];
};

path_kernels make_path_kernels() {
  path_kernels all{};
  for (group_codec codec : {group_codec::uu, group_codec::xx}) {
    group_kernels *row = all.of[static_cast<int>(codec)];
    row[0] = scalar_group_kernels(codec);
    const group_kernels *sse2 = sse2_group_kernels(codec);
    row[1] = sse2 != nullptr ? *sse2 : row[0];
    row[2] = row[1];
    if (const group_kernels *avx2 = avx2_group_kernels(codec)) {
      row[2].common_lines = avx2->common_lines;
      row[2].tracking_lines = avx2->tracking_lines;
    }
  }
  return all;
}

}  // namespace

const group_kernels &scalar_group_kernels(group_codec codec) {
  return codec == group_codec::uu ? UU_SCALAR : XX_SCALAR;
}

const group_kernels &group_kernels_for(group_codec codec, vector_path path) {
  static const path_kernels all = make_path_kernels();
  return all.of[static_cast<int>(codec)][static_cast<int>(path)];
}
