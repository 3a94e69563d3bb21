// The uu and xx line decoders and their status.
#ifndef QUILTA_DECODE_DECODERS_H_
#define QUILTA_DECODE_DECODERS_H_

#include <cstdint>

#include "format/data_line.h"
#include "format/part_mark.h"
#include "io/buffers.h"
#include "io/vector_path.h"

constexpr std::int16_t DECODE_DONE = 0;
constexpr std::int16_t DECODE_INPUT_FAILED = 1;
constexpr std::int16_t DECODE_OUTPUT_FAILED = 2;
constexpr std::int16_t DECODE_NO_END = 3;
// A line shaped like data stood among the data without fitting: the data
// were damaged on the way, and the output would lack its bytes.
constexpr std::int16_t DECODE_DAMAGED = 4;

// Size of a decoder's line buffer.
constexpr int DECODE_LINE_SIZE = 128;

// The largest count a count character of either encoding gives.
constexpr int MAX_DATA_COUNT = 63;

// Values of the xx characters by their low seven bits; built by
// build_xx_table, which every xx decode calls first.
extern unsigned char xx_table[128];
void build_xx_table();


// Decodes the data lines of in's file, positioned at its first data line,
// into out's file up to the end line, and flushes the output on every way
// out; both start with nothing buffered. Sets *status to one of the DECODE_
// values.
void uu_decode(line_reader &in, output_buffer &out, std::int16_t *status);
void xx_decode(line_reader &in, output_buffer &out, std::int16_t *status);

// uu_decode and xx_decode on a chosen vector path (they take
// chosen_vector_path()), so that tests can hold every path to the reference.
// The path must be one of runnable_vector_paths(). With marks, every line
// passed over goes to marks->text_line, and marks->data_line hears of the
// data lines and the end line, in the order they stand.
void uu_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks = nullptr);
void xx_decode_via(vector_path path, line_reader &in, output_buffer &out, std::int16_t *status,
                   article_order *marks = nullptr);

// The same decoders a byte and a put_byte at a time over get_line_ref, kept
// as the plain statement of what the fast ones do: the tests hold uu_decode
// and xx_decode to them, bytes and write calls alike. They live in the
// testing library (uu_decode_ref.cc, xx_decode_ref.cc), which the program
// does not link.
void uu_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status);
void xx_decode_ref(line_reader &in, output_buffer &out, std::int16_t *status);
// The same, telling marks what the _via forms tell it.
void uu_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                          article_order *marks);
void xx_decode_ref_marked(line_reader &in, output_buffer &out, std::int16_t *status,
                          article_order *marks);

#endif  // QUILTA_DECODE_DECODERS_H_
