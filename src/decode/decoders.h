// The uu and xx line decoders and their status.
#ifndef QUILTA_DECODE_DECODERS_H_
#define QUILTA_DECODE_DECODERS_H_

#include <cstdint>

#include "io/vector_path.h"
#include "merge/part_mark.h"

constexpr std::int16_t DECODE_DONE = 0;
constexpr std::int16_t DECODE_INPUT_FAILED = 1;
constexpr std::int16_t DECODE_OUTPUT_FAILED = 2;
constexpr std::int16_t DECODE_NO_END = 3;

// Size of a decoder's line buffer.
constexpr int DECODE_LINE_SIZE = 128;

// Bytes of a full data line. Encoders write every line but the last one
// full, so a data line of fewer bytes is decoded only when it turns out to
// be the last one.
constexpr int FULL_LINE_COUNT = 45;
// The largest count a count character of either encoding gives.
constexpr int MAX_DATA_COUNT = 63;

// Values of the xx characters by their low seven bits; built by
// build_xx_table, which every xx decode calls first.
extern unsigned char xx_table[128];
void build_xx_table();

// The end line: at least three stored bytes, the first three "end".
inline bool is_end_line(const unsigned char *line, int len) {
  return len >= 3 && line[0] == 'e' && line[1] == 'n' && line[2] == 'd';
}

// Decodes the data lines of in, positioned at its first data line, into out
// up to the end line, and flushes the output on every way out. Sets *status
// to one of the DECODE_ values.
void uu_decode(std::int16_t in, std::int16_t out, std::int16_t *status);
void xx_decode(std::int16_t in, std::int16_t out, std::int16_t *status);

// uu_decode and xx_decode on a chosen vector path (they take
// best_vector_path()), so that tests can hold every path to the reference.
// The path must be one of runnable_vector_paths(). With marks, every line
// passed over goes to marks->text_line, and marks->data_line hears of the
// data lines and the end line, in the order they stand.
void uu_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status,
                   article_order *marks = nullptr);
void xx_decode_via(vector_path path, std::int16_t in, std::int16_t out, std::int16_t *status,
                   article_order *marks = nullptr);

// The same decoders a byte and a put_byte at a time over get_line_ref, kept
// as the plain statement of what the fast ones do: the tests hold uu_decode
// and xx_decode to them, bytes and write calls alike. They live in the
// testing library (uu_decode_ref.cc, xx_decode_ref.cc), which the program
// does not link.
void uu_decode_ref(std::int16_t in, std::int16_t out, std::int16_t *status);
void xx_decode_ref(std::int16_t in, std::int16_t out, std::int16_t *status);
// The same, telling marks what the _via forms tell it.
void uu_decode_ref_marked(std::int16_t in, std::int16_t out, std::int16_t *status,
                          article_order *marks);
void xx_decode_ref_marked(std::int16_t in, std::int16_t out, std::int16_t *status,
                          article_order *marks);

#endif  // QUILTA_DECODE_DECODERS_H_
