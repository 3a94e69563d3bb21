// Fault plan and call log of the file layer: a test makes the n-th call of
// one operation fail with a chosen MS-DOS number, or return a short count,
// and reads back which host calls were made. Nothing but tests arms it; when
// it is clear, every check is one branch.
#ifndef QUILTA_IO_FAULT_H_
#define QUILTA_IO_FAULT_H_

#include <cstdint>
#include <vector>

enum fault_op : int {
  FOP_OPEN,
  FOP_CREATE,
  FOP_READ,
  FOP_WRITE,
  FOP_SEEK,
  FOP_CLOSE,
  FOP_DELETE,
  FOP_ALLOC,
  FOP_SYNC,    // a flush to stable storage of a file (its handle) or a directory (-1)
  FOP_RENAME,  // a committed file taking its name
  FOP_LOCK,    // a lock against other runs, taken or tested
  FOP_COUNT
};

// Arms the plan: the nth call (from 1) of op fails with dos_error; with
// persist, every call from the nth on fails.
void fault_arm(fault_op op, int nth, std::int16_t dos_error, bool persist = false);
// Arms the plan: the nth read or write moves at most short_count bytes and
// reports that count, with no error number (a full disk for a write).
void fault_arm_short(fault_op op, int nth, int short_count);
// Arms the plan: action runs just before the nth call of op does its work,
// so that a test can change a file at a chosen point of a run (a piece that
// grows while the run goes on). The call itself then proceeds.
void fault_arm_action(fault_op op, int nth, void (*action)());
// Makes os_version report this major number.
void fault_set_version(int major);
// Clears the plan, the counters and the log; stops logging.
void fault_clear();
// Number of calls the plan has made fail or cut short since it was armed.
int fault_hits();
// Number of calls of op made since the last fault_clear.
int fault_calls(fault_op op);

// Parses a plan such as "write:3:29", "delete:2:5:persist", "write:1:short=100",
// "sync:1:29", "rename:1:5", "lock:2:5"
// or "version=2" (several separated by commas); false on a malformed plan.
bool fault_parse(const char *plan);

struct fault_log_entry {
  fault_op op;
  int handle;
  int count;  // bytes asked for (read, write) or the offset (seek)
};
// Starts recording every file operation into the log.
void fault_log_start();
const std::vector<fault_log_entry> &fault_log();

// Hooks for the file layer itself.
struct fault_verdict {
  bool fail;           // fail the call with dos_error
  std::int16_t dos_error;
  int short_count;     // -1, or the count to cut a read or write to
};
extern bool fault_active;  // true while a plan is armed or the log runs
fault_verdict fault_check(fault_op op, int handle, int count);
bool fault_alloc_fails();
int fault_version_major();  // -1 when not overridden

#endif  // QUILTA_IO_FAULT_H_
