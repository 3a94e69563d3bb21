// The choice of the decoders' vector code, made once per run.
#include "decode/decoders.h"

#include "decode/group_decode.h"

vector_path best_vector_path() {
#if QUILTA_AVX2_PATH
  static const vector_path best =
      __builtin_cpu_supports("avx2") ? vector_path::avx2 : vector_path::baseline;
  return best;
#else
  return vector_path::baseline;
#endif
}
