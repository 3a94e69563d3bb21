// What every decode does first and last, the fast forms and the plain ones
// alike.
#ifndef QUILTA_DECODE_DECODE_RUN_H_
#define QUILTA_DECODE_DECODE_RUN_H_

#include <cstdint>

#include "decode/decoders.h"
#include "io/buffers.h"
#include "io/output_buffer.h"

// A decode starts with empty buffers and no end line seen.
inline void decode_start(line_reader &in, output_buffer &out, std::int16_t *status) {
  out.out_len = 0;
  in.in_avail = 0;
  in.in_pos = 0;
  *status = DECODE_NO_END;
}

// The flush runs on every way out, so the bytes decoded before a failure
// still reach the output file.
inline void decode_finish(output_buffer &out, std::int16_t *status) {
  if (!put_byte(out, 0, 1)) *status = DECODE_OUTPUT_FAILED;
}

#endif  // QUILTA_DECODE_DECODE_RUN_H_
