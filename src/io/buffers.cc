// The one heap door the buffers go through.
#include "io/buffers.h"

#include <new>

#include "io/call_hooks.h"

// Allocates and frees raw byte blocks and picks the output flush mark, letting the call hooks fail
// an allocation or shrink the batch.
unsigned char *io_alloc(std::size_t size) {
  if (ask_call_hooks(IO_CALL_ALLOC, -1, 0).fail) [[unlikely]]
    return nullptr;
  return new (std::nothrow) unsigned char[size];
}

std::int32_t out_flush_mark() {
  const int batch = io_call_hooks != nullptr ? io_call_hooks->out_batch() : -1;
  // A batch of 4096 gives a mark of 4095; 4095 or -1 gives OUT_FLUSH_MARK.
  return batch >= 4096 && batch <= OUT_BUF_SIZE ? batch - 1 : OUT_FLUSH_MARK;
}

void io_free(unsigned char *block) { delete[] block; }
