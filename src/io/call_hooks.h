// The one seam through which a test harness watches and steers the file
// layer: a table of hooks that stays null in the program, so that each check
// there is one load and one branch. Only a harness (the tests, the fuzz
// targets, the benchmarks) fills it in, from code the program never links.
#ifndef QUILTA_IO_CALL_HOOKS_H_
#define QUILTA_IO_CALL_HOOKS_H_

#include <cstdint>

// The calls a harness can see.
enum io_call : int {
  IO_CALL_OPEN,
  IO_CALL_CREATE,
  IO_CALL_READ,
  IO_CALL_WRITE,
  IO_CALL_SEEK,
  IO_CALL_CLOSE,
  IO_CALL_DELETE,
  IO_CALL_ALLOC,
  IO_CALL_SYNC,    // a flush to stable storage of a file (its handle) or a directory (-1)
  IO_CALL_RENAME,  // a committed file taking its name
  IO_CALL_LOCK,    // a lock against other runs, taken or tested
  IO_CALL_STAT,    // what a file is, by its handle or by its name (fstat, stat)
  IO_CALL_DIR,     // an open of a directory: to lock the set, flush or list it
  IO_CALL_WRITE_BACK,  // a hint to start writing back a range of a file early
  IO_CALL_COUNT
};

// What the harness says of one call.
struct call_verdict {
  bool fail;               // fail the call with dos_error
  std::int16_t dos_error;
  int short_count;         // -1, or the count to cut a read or write to
};

struct call_hooks {
  // Asked before every file operation and every io_alloc (IO_CALL_ALLOC),
  // with the handle (-1 for none) and the bytes asked for or the offset.
  call_verdict (*check)(io_call call, int handle, int count);
  // The major version os_version reports, or -1 for the host's.
  int (*version_major)();
  // The bytes of an output batch (out_flush_mark), or -1 for the program's:
  // a sweep of every write then needs far less data.
  int (*out_batch)();
};

// Null in the program; a harness points it at its hooks.
extern const call_hooks *io_call_hooks;

// The verdict on one call: the harness's, or none while there is no harness.
inline call_verdict ask_call_hooks(io_call call, int handle, int count) {
  if (io_call_hooks != nullptr) [[unlikely]]
    return io_call_hooks->check(call, handle, count);
  return {false, 0, -1};
}

#endif  // QUILTA_IO_CALL_HOOKS_H_
