// Definitions of the shared buffers and the one heap door they go through.
#include "io/buffers.h"

#include <new>

#include "io/call_hooks.h"

unsigned char *in_buf = nullptr;
unsigned char *out_buf = nullptr;
std::uint16_t in_pos = 0;
std::uint16_t in_avail = 0;
std::uint16_t out_len = 0;

unsigned char *io_alloc(std::size_t size) {
  if (ask_call_hooks(IO_CALL_ALLOC, -1, 0).fail) [[unlikely]]
    return nullptr;
  return new (std::nothrow) unsigned char[size];
}

void io_free(unsigned char *block) { delete[] block; }
