// The fault plan. It answers the file layer's call hooks, so that the code
// above sees a failing disk exactly as it would see a real one.
#include "io/fault.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Keeps a list of armed faults and answers the file layer's hooked calls from it. The arming
// functions append an entry and then call refresh_active, which installs the hook table while
// there is something to do. From then on check_call counts each call by operation, logs it when
// asked, and lets the first matching entry fail it, cut it short, delay it or run an action.
// fault_parse arms the same entries from text, and fault_clear puts everything back to its start.
struct armed_fault {
  fault_op op;
  int nth;
  std::int16_t dos_error;
  bool persist;
  int short_count;  // -1 for an error, else the count to cut to
  void (*action)();  // run before the call instead of failing it, or null
  int delay_ms;      // a wait before the call instead of failing it, or 0
};

// Searched from the front, so of two entries that match the same call the one armed first wins.
std::vector<armed_fault> plan;
// Counted only while the hooks are installed: calls made before that do not move nth.
int calls[FOP_COUNT];
int hits = 0;
int version_major = -1;
int out_batch = -1;
bool logging = false;
std::vector<fault_log_entry> log_entries;

// Declared ahead because PLAN_HOOKS needs its address, and the definition below uses the plan.
call_verdict check_call(fault_op op, int handle, int count);
int reported_version() { return version_major; }
int reported_batch() { return out_batch; }

constexpr call_hooks PLAN_HOOKS = {check_call, reported_version, reported_batch};

// The hooks are set while a plan is armed or the log runs, and only then.
void refresh_active() {
  // A version of 0 counts as set but a batch of 0 does not; -1 switches either off.
  const bool active = !plan.empty() || logging || version_major >= 0 || out_batch > 0;
  io_call_hooks = active ? &PLAN_HOOKS : nullptr;
}

call_verdict check_call(fault_op op, int handle, int count) {
  call_verdict verdict{false, 0, -1};
  // Counted before the plan is searched, so nth 1 is the first call.
  int n = ++calls[op];
  if (logging) log_entries.push_back({op, handle, count});
  for (const armed_fault &f : plan) {
    // With nth 3, a persistent fault hits the third call and all later ones, any other only the
    // third.
    if (f.op != op || (f.persist ? n < f.nth : n != f.nth)) continue;
    ++hits;
    if (f.action != nullptr) {
      f.action();
    } else if (f.delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
    } else if (f.short_count >= 0) {
      // Never more than was asked for: a short count of 100 on a call for 40 bytes gives 40.
      verdict.short_count = f.short_count < count ? f.short_count : count;
    } else {
      verdict.fail = true;
      verdict.dos_error = f.dos_error;
    }
    // One entry at most acts on a call. Leaving the loop here also means that an action may change
    // the plan, since the loop does not touch it again.
    break;
  }
  return verdict;
}

}  // namespace

void fault_arm(fault_op op, int nth, std::int16_t dos_error, bool persist) {
  plan.push_back({op, nth, dos_error, persist, -1, nullptr, 0});
  refresh_active();
}

void fault_arm_short(fault_op op, int nth, int short_count) {
  plan.push_back({op, nth, 0, false, short_count, nullptr, 0});
  refresh_active();
}

void fault_arm_action(fault_op op, int nth, void (*action)()) {
  plan.push_back({op, nth, 0, false, -1, action, 0});
  refresh_active();
}

void fault_arm_delay(fault_op op, int nth, int ms) {
  plan.push_back({op, nth, 0, false, -1, nullptr, ms});
  refresh_active();
}

void fault_set_version(int major) {
  version_major = major;
  refresh_active();
}

void fault_set_out_batch(int bytes) {
  out_batch = bytes;
  refresh_active();
}

void fault_clear() {
  plan.clear();
  for (int &c : calls) c = 0;
  hits = 0;
  version_major = -1;
  out_batch = -1;
  logging = false;
  log_entries.clear();
  // With everything reset, this takes the hooks out again.
  refresh_active();
}

int fault_hits() { return hits; }

int fault_calls(fault_op op) { return calls[op]; }

// Drops earlier entries but leaves the armed faults and the call counters as they are.
void fault_log_start() {
  logging = true;
  log_entries.clear();
  refresh_active();
}

// A reference to the live log: later calls add to it, and fault_clear or fault_log_start empties
// it.
const std::vector<fault_log_entry> &fault_log() { return log_entries; }


// Reads items separated by commas: version=N, batch=N, or op:nth: followed by an error number,
// delay=ms or short=count. Items are armed as they are read, so those ahead of a bad one stay
// armed when it returns false.
bool fault_parse(const char *text) {
  // The index of a name is cast to fault_op, so the order must follow that enum.
  static const char *const names[FOP_COUNT] = {"open",  "create", "read",   "write",
                                               "seek",  "close",  "delete", "alloc",
                                               "sync",  "rename", "lock",   "stat",
                                               "dir",   "writeback"};
  std::string all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string item = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                    : comma - start);
    // After the last item start goes one past the size, which ends the loop.
    start = comma == std::string::npos ? all.size() + 1 : comma + 1;
    if (item.empty()) continue;
    if (item.rfind("version=", 0) == 0) {
      fault_set_version(std::atoi(item.c_str() + 8));
      continue;
    }
    if (item.rfind("batch=", 0) == 0) {
      fault_set_out_batch(std::atoi(item.c_str() + 6));
      continue;
    }
    std::size_t c1 = item.find(':');
    std::size_t c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    std::string name = item.substr(0, c1);
    int op = 0;
    while (op < FOP_COUNT && name != names[op]) ++op;
    if (op == FOP_COUNT) return false;
    int nth = std::atoi(item.substr(c1 + 1, c2 - c1 - 1).c_str());
    std::string rest = item.substr(c2 + 1);
    // atoi gives 0 for text that is no number, so that is refused here too.
    if (nth < 1) return false;
    if (rest.rfind("delay=", 0) == 0) {
      fault_arm_delay(static_cast<fault_op>(op), nth, std::atoi(rest.c_str() + 6));
    } else if (rest.rfind("short=", 0) == 0) {
      fault_arm_short(static_cast<fault_op>(op), nth, std::atoi(rest.c_str() + 6));
    } else {
      bool persist = false;
      std::size_t c3 = rest.find(':');
      if (c3 != std::string::npos) {
        // In "read:3:5:persist" rest is "5:persist": the tail sets persist, and 5 is left as the
        // error number.
        persist = rest.substr(c3 + 1) == "persist";
        if (!persist) return false;
        rest = rest.substr(0, c3);
      }
      fault_arm(static_cast<fault_op>(op), nth,
                static_cast<std::int16_t>(std::atoi(rest.c_str())), persist);
    }
  }
  return true;
}
