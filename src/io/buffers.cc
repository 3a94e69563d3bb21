// The one heap door the buffers go through.
#include "io/buffers.h"

#include <new>

#include "io/call_hooks.h"

unsigned char *io_alloc(std::size_t size) {
  if (ask_call_hooks(IO_CALL_ALLOC, -1, 0).fail) [[unlikely]]
    return nullptr;
  return new (std::nothrow) unsigned char[size];
}

void io_free(unsigned char *block) { delete[] block; }
