// Fault plan and call log of the file layer: a test makes the n-th call of
// one operation fail with a chosen MS-DOS number, or return a short count,
// and reads back which host calls were made. It works through the layer's
// call hooks, and only tests, fuzz targets and benchmarks link it: the
// program carries none of it.
#ifndef QUILTA_IO_FAULT_H_
#define QUILTA_IO_FAULT_H_

#include <cstdint>
#include <vector>

#include "io/call_hooks.h"

// The operations a plan names, as the file layer reports them.
using fault_op = io_call;
constexpr fault_op FOP_OPEN = IO_CALL_OPEN;
constexpr fault_op FOP_CREATE = IO_CALL_CREATE;
constexpr fault_op FOP_READ = IO_CALL_READ;
constexpr fault_op FOP_WRITE = IO_CALL_WRITE;
constexpr fault_op FOP_SEEK = IO_CALL_SEEK;
constexpr fault_op FOP_CLOSE = IO_CALL_CLOSE;
constexpr fault_op FOP_DELETE = IO_CALL_DELETE;
constexpr fault_op FOP_ALLOC = IO_CALL_ALLOC;
constexpr fault_op FOP_SYNC = IO_CALL_SYNC;
constexpr fault_op FOP_RENAME = IO_CALL_RENAME;
constexpr fault_op FOP_LOCK = IO_CALL_LOCK;
constexpr fault_op FOP_STAT = IO_CALL_STAT;
constexpr fault_op FOP_DIR = IO_CALL_DIR;
constexpr fault_op FOP_WRITE_BACK = IO_CALL_WRITE_BACK;
constexpr fault_op FOP_COUNT = IO_CALL_COUNT;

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
// Arms the plan: the nth call of op waits ms milliseconds before it does its
// work, so that a test can act on a run held at a known point (a signal
// while a new file is open).
void fault_arm_delay(fault_op op, int nth, int ms);
// Makes os_version report this major number.
void fault_set_version(int major);
// Makes a run's output buffer write out batches of this many bytes (at
// most OUT_BUF_SIZE), so that a test crosses the batch mark with little data.
void fault_set_out_batch(int bytes);
// Clears the plan, the counters and the log; stops logging.
void fault_clear();
// Number of calls the plan has made fail or cut short since it was armed.
int fault_hits();
// Number of calls of op made since the last fault_clear.
int fault_calls(fault_op op);

// Parses a plan such as "write:3:29", "delete:2:5:persist", "write:1:short=100",
// "sync:1:29", "rename:1:5", "lock:2:5", "stat:4:5", "dir:1:5",
// "write:3:delay=2000", "writeback:1:29", "version=2" or "batch=6000" (several separated by commas); false on a malformed plan.
bool fault_parse(const char *plan);

struct fault_log_entry {
  fault_op op;
  int handle;
  int count;  // bytes asked for (read, write) or the offset (seek)
};
// Starts recording every file operation into the log.
void fault_log_start();
const std::vector<fault_log_entry> &fault_log();

#endif  // QUILTA_IO_FAULT_H_
