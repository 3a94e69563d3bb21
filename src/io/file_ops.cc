// The file operations, the same on every host: each asks the call hooks
// once, then does its work through the host's calls (file_host.h). Things
// MS-DOS gave for free are done here: the deny-write sharing of an opened
// file within the run, and through the host between runs; names that match
// ignoring case on a host whose file system does not; and a created file
// made under a hidden name and renamed into place, so that nothing under
// the name is destroyed before the new file is whole. On top of those: the
// lock of a set of pieces against a second joining run, the check that the
// pieces are still the files that were read, the watch for NUL bytes in a
// piece, and the record of new files that a signal removes.
#include "io/file_ops.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/call_hooks.h"
#include "io/file_host.h"

std::int16_t last_error = 0;

namespace {

// The length of name as the host reads it: where the host drops the dots
// and spaces that end a name, without them.
std::size_t host_name_len(const char *name) {
  std::size_t len = std::strlen(name);
  if (HOST_NAMES_DROP_TRAILING_DOTS)
    while (len > 0 && (name[len - 1] == '.' || name[len - 1] == ' ')) --len;
  return len;
}

}  // namespace

bool names_match(const char *a, const char *b) {
  const std::size_t a_len = host_name_len(a), b_len = host_name_len(b);
  if (a_len != b_len) return false;
  for (std::size_t i = 0; i < a_len; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
  }
  return true;
}

const call_hooks *io_call_hooks = nullptr;

namespace {

// Fails the operation with an MS-DOS number.
template <typename T>
T fail(std::int16_t dos_error) {
  last_error = dos_error;
  return static_cast<T>(-1);
}

// The harness's verdict on one call; none in the program.
call_verdict ask_plan(io_call call, int handle, int count) {
  return ask_call_hooks(call, handle, count);
}

// What the open file, or the file under a name, is. A check that needs the
// answer fails when the call does: it is never skipped.
std::int16_t stat_handle(std::int16_t handle, host_file_info *info) {
  if (call_verdict v = ask_plan(IO_CALL_STAT, handle, 0); v.fail) return v.dos_error;
  return host_info(handle, info);
}

std::int16_t stat_name(const char *name, bool follow, host_file_info *info) {
  if (call_verdict v = ask_plan(IO_CALL_STAT, -1, 0); v.fail) return v.dos_error;
  return host_info_by_name(name, follow, info);
}

// True when a and b name one file under the host's rules for names: the
// same bytes, or where the file system ignores case, the same as
// names_match finds them.
bool same_name_on_host(const char *a, const char *b) {
  return HOST_NAMES_IGNORE_CASE ? names_match(a, b) : std::strcmp(a, b) == 0;
}

// Files the program holds open, by volume and index, and the name a file
// being read was opened under. While one is open for reading nothing may
// create over it or delete it; while one is open for writing it may not be
// opened again either, or a piece that is a link to "temp.uue" would be
// read back while it grows.
struct held_file {
  std::int16_t handle;
  std::uint64_t volume;
  std::uint64_t index;
  bool writing;
  std::string name;  // as file_open was given it; empty for a writer
};
constexpr int HELD_MAX = 16;

// What a file was when file_open opened it, by the name it was opened under.
struct opened_name {
  std::string name;
  host_file_info stamp;
};

// Files made by file_create and not yet committed: the hidden name they
// were made under and the name they are to take.
struct created_file {
  std::int16_t handle;
  std::string hidden;
  std::string name;
};

// The file layer's tables of the run under way. Every host-file call of
// every stage consults them, so they are this layer's own rather than
// passed down; they live in this one object, which io_start makes anew and
// io_finish drops, so that nothing a run recorded outlives it.
struct file_tables {
  held_file held[HELD_MAX];          // the files held open, held_count of them
  int held_count = 0;
  std::vector<opened_name> opened;   // every name file_open opened, with its stamp
  std::vector<created_file> created; // made and not yet committed
  unsigned serial = 0;               // of the last hidden name tried
  std::int16_t nul_watched = -1;     // the handle file_watch_nul watches; -1 none
  bool nul_seen = false;             // whether its reads brought a NUL
};
file_tables files;

bool is_held(const host_file_info &info, bool writers_only) {
  for (int i = 0; i < files.held_count; ++i)
    if (files.held[i].volume == info.volume && files.held[i].index == info.index &&
        (files.held[i].writing || !writers_only))
      return true;
  return false;
}

// True when name is the name a file being read was opened under: a new
// file must not take it even when the host cannot say what is under it.
bool is_held_name(const char *name) {
  for (int i = 0; i < files.held_count; ++i)
    if (!files.held[i].writing && same_name_on_host(files.held[i].name.c_str(), name))
      return true;
  return false;
}

void release_held(std::int16_t handle) {
  for (int i = 0; i < files.held_count; ++i) {
    if (files.held[i].handle == handle) {
      files.held[i] = files.held[--files.held_count];
      return;
    }
  }
}

// Takes the lock that tells other runs how this run uses the file: shared
// while it reads, exclusive while it writes. False, with the MS-DOS number
// in *refused, when another run holds it the other way. A host or file
// system without these locks shares nothing between runs, as MS-DOS without
// SHARE did.
bool lock_file(std::int16_t handle, bool exclusive, std::int16_t *refused) {
  if (call_verdict v = ask_plan(IO_CALL_LOCK, handle, 0); v.fail) {
    *refused = v.dos_error;
    return false;
  }
  *refused = host_lock(handle, exclusive);
  return *refused == 0;
}

// Refuses what the caller just opened when it is no ordinary file, when the
// program holds it in a way that forbids this opening, or when another run
// does; otherwise records it as held. Returns 0 or the MS-DOS number to fail
// with.
std::int16_t hold(std::int16_t handle, bool writing, const char *name, host_file_info *held_info) {
  host_file_info &info = *held_info;
  if (std::int16_t failed = stat_handle(handle, &info); failed != 0) return failed;
  // A directory, a device or a FIFO is no file to join, decode or write: a
  // link to /dev/zero would never end, a FIFO would block or read empty.
  if (!info.regular) return DOS_ACCESS_DENIED;
  if (is_held(info, !writing)) return DOS_ACCESS_DENIED;
  if (files.held_count == HELD_MAX) return DOS_TOO_MANY_OPEN;
  std::int16_t refused = 0;
  if (!lock_file(handle, writing, &refused)) return refused;
  files.held[files.held_count++] = {handle, info.volume, info.index, writing, writing ? "" : name};
  return 0;
}

// What a file was when file_open opened it, so that the removal can tell
// whether the piece it deletes is still the one that was read.
bool same_file_state(const host_file_info &a, const host_file_info &b) {
  return a.volume == b.volume && a.index == b.index && a.size == b.size &&
         a.change_time == b.change_time;
}


// The stamp is what hold found: a file whose stamp cannot be taken is not
// opened at all, since it could never be checked before its removal.
void remember_opened(const char *name, const host_file_info &stamp) {
  for (opened_name &o : files.opened) {
    if (o.name == name) {
      o.stamp = stamp;
      return;
    }
  }
  files.opened.push_back({name, stamp});
}

const host_file_info *opened_stamp(const char *name) {
  for (const opened_name &o : files.opened)
    if (o.name == name) return &o.stamp;
  return nullptr;
}


created_file *find_created(std::int16_t handle) {
  for (created_file &c : files.created)
    if (c.handle == handle) return &c;
  return nullptr;
}

// The hidden names of the files made and not yet committed, for a signal
// handler to remove: a handler can reach nothing but static storage, so
// this one record is global, of fixed size, and written so that a handler
// that interrupts its update sees either the old name or none. A slot is
// marked in use only once its name is whole, and freed before it is
// reused. A name too long for a slot is not recorded; the sweep of a later
// run removes such a file once its run is gone.
constexpr int NEW_NAME_SIZE = 512;
struct new_file_slot {
  volatile std::sig_atomic_t in_use;
  char name[NEW_NAME_SIZE];
};
new_file_slot new_files[HELD_MAX];

void record_new_file(const std::string &hidden) {
  if (hidden.size() >= NEW_NAME_SIZE) return;
  for (new_file_slot &slot : new_files) {
    if (slot.in_use) continue;
    std::memcpy(slot.name, hidden.c_str(), hidden.size() + 1);
    // The name is whole before a handler can see the slot in use.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.in_use = 1;
    return;
  }
}

void forget_new_file(const std::string &hidden) {
  for (new_file_slot &slot : new_files)
    if (slot.in_use && hidden == slot.name) slot.in_use = 0;
}

void forget_created(std::int16_t handle) {
  for (std::size_t i = 0; i < files.created.size(); ++i) {
    if (files.created[i].handle == handle) {
      files.created.erase(files.created.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// The directory part of name with its separator ("sub/"), empty for none.
std::string dir_part(const std::string &name) {
  std::size_t end = name.find_last_of(HOST_DIR_SEPARATORS);
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

bool has_dir_part(const char *name) { return std::strpbrk(name, HOST_DIR_SEPARATORS) != nullptr; }

// The name to use for name when it does not exist as written: the current
// directory's entry that matches it ignoring ASCII case, the lowest in byte
// order when several do; empty when none does, when name has a directory
// part, or when the host's file system already ignored case.
std::string find_case_blind(const char *name) {
  std::string best;
  if (HOST_NAMES_IGNORE_CASE || has_dir_part(name)) return best;
  for (const std::string &entry : host_dir_names()) {
    if (!names_match(entry.c_str(), name)) continue;
    if (best.empty() || entry < best) best = entry;
  }
  return best;
}

// 0 when the file under name may be replaced by a new one: there is none,
// or it is an ordinary file this run could write, that no run holds open
// and that this run is not reading under that name. Else the MS-DOS
// number to refuse with. *existing tells whether there is one, and *info
// then describes it.
std::int16_t may_replace(const char *name, bool *existing, host_file_info *info) {
  *existing = false;
  if (is_held_name(name)) return DOS_ACCESS_DENIED;
  if (std::int16_t failed = stat_name(name, false, info); failed != 0)
    return failed == DOS_FILE_NOT_FOUND ? 0 : failed;
  // A link planted under the name must not be replaced as if it were the
  // file, nor a directory, device or FIFO.
  if (!info->regular) return DOS_ACCESS_DENIED;
  if (is_held(*info, false)) return DOS_ACCESS_DENIED;
  // Opened for writing, not truncated: a read-only file stays refused, as a
  // create over it always was.
  std::int16_t handle = -1;
  if (std::int16_t failed = host_open(name, HOST_PROBE_WRITE, &handle); failed != 0)
    return failed == DOS_FILE_NOT_FOUND ? 0 : failed;
  std::int16_t refused = 0;
  bool unlocked = lock_file(handle, true, &refused);
  host_close(handle);
  *existing = unlocked;
  return unlocked ? 0 : refused;
}

// Flushes the directory that holds name, so that its new entry survives a
// power cut.
std::int16_t sync_dir_of(const std::string &name) {
  if (call_verdict v = ask_plan(IO_CALL_SYNC, -1, 0); v.fail) return v.dos_error;
  if (call_verdict v = ask_plan(IO_CALL_DIR, -1, 0); v.fail) return v.dos_error;
  return host_sync_dir(dir_part(name));
}

// Removes the new files of runs that are gone: ".quilta-<run>-<n>.new" in
// the current directory, when no process has the run's number and no run
// holds the file's lock (on Windows: the file can be opened at all, which
// its run's open forbids). Both must hold: a run lets go of its file's
// lock in its commit just before the rename. Done at the start of every
// run.
void sweep_stray_new_files() {
  if (call_verdict v = ask_plan(IO_CALL_DIR, -1, 0); v.fail) return;
  for (const std::string &entry : host_dir_names()) {
    long run = 0;
    unsigned serial = 0;
    int used = 0;
    if (std::sscanf(entry.c_str(), ".quilta-%ld-%u.new%n", &run, &serial, &used) != 2 ||
        static_cast<std::size_t>(used) != entry.size())
      continue;
    if (run == host_run_id() || host_run_alive(run)) continue;
    std::int16_t handle = -1;
    if (host_open(entry.c_str(), HOST_DELETE, &handle) != 0) continue;
    host_file_info info;
    std::int16_t refused = 0;
    if (host_info(handle, &info) == 0 && info.regular && lock_file(handle, true, &refused))
      host_unlink(entry.c_str());
    host_close(handle);
  }
}

// Puts the file made by file_create under handle in place, as file_commit
// says; with replace false only where no file has the name.
std::int16_t commit_created(std::int16_t handle, bool durable, bool replace) {
  created_file *c = find_created(handle);
  if (c == nullptr) return fail<std::int16_t>(DOS_INVALID_HANDLE);
  const std::string hidden = c->hidden, name = c->name;
  forget_created(handle);
  std::int16_t failed = 0;
  if (durable) {
    call_verdict v = ask_plan(IO_CALL_SYNC, handle, 0);
    failed = v.fail ? v.dos_error : host_sync(handle);
  }
  // The close belongs to the commit: a close that fails may mean the data
  // never reached the disk, and then the file must not take the name.
  release_held(handle);
  call_verdict v = ask_plan(IO_CALL_CLOSE, handle, 0);
  std::int16_t close_failed = host_close(handle);
  if (failed == 0 && v.fail) failed = v.dos_error;
  if (failed == 0) failed = close_failed;
  // Another run may have opened the old file since the create, and the file
  // this run reads must not be replaced by what it decoded from it.
  bool existing = false;
  host_file_info info;
  if (failed == 0) failed = may_replace(name.c_str(), &existing, &info);
  if (failed == 0) {
    call_verdict r = ask_plan(IO_CALL_RENAME, -1, 0);
    failed = r.fail ? r.dos_error
                    : replace ? host_rename(hidden.c_str(), name.c_str())
                              : host_rename_new(hidden.c_str(), name.c_str());
  }
  if (failed != 0) {
    host_unlink(hidden.c_str());
    forget_new_file(hidden);
    return fail<std::int16_t>(failed);
  }
  forget_new_file(hidden);
  if (durable) {
    if (std::int16_t dir_failed = sync_dir_of(name); dir_failed != 0)
      return fail<std::int16_t>(dir_failed);
  }
  return 0;
}

// The name to delete or check for name: name itself, or the entry that
// matches it ignoring case when it does not exist as written.
std::string target_of(const char *name) {
  host_file_info info;
  if (host_info_by_name(name, false, &info) == DOS_FILE_NOT_FOUND) {
    std::string other = find_case_blind(name);
    if (!other.empty()) return other;
  }
  return name;
}


}  // namespace

void io_remove_new_files() {
  for (new_file_slot &slot : new_files)
    if (slot.in_use) host_unlink(slot.name);
}

void io_start() {
  host_start();
  host_unlock_set();
  files = file_tables{};
  sweep_stray_new_files();
}

void io_finish() { files = file_tables{}; }

bool io_tables_empty() {
  for (const new_file_slot &slot : new_files)
    if (slot.in_use) return false;
  return files.held_count == 0 && files.opened.empty() && files.created.empty() &&
         files.nul_watched == -1;
}

std::int16_t file_create(const char *name) {
  if (call_verdict v = ask_plan(IO_CALL_CREATE, -1, 0); v.fail) return fail<std::int16_t>(v.dos_error);
  const std::string dir = dir_part(name);
  // An empty name, or one that ends in a directory, names no file to make.
  if (dir.size() == std::strlen(name)) return fail<std::int16_t>(DOS_FILE_NOT_FOUND);
  bool existing = false;
  host_file_info old;
  if (std::int16_t refused = may_replace(name, &existing, &old); refused != 0)
    return fail<std::int16_t>(refused);
  // A name of our own beside the target: exclusive, so that nothing planted
  // there is written through. It is recorded before it exists, so that a
  // signal right after the create still finds it.
  std::string hidden;
  std::int16_t handle = -1;
  std::int16_t failed = 0;
  for (int tries = 0; tries < 100; ++tries) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".quilta-%ld-%u.new", host_run_id(), ++files.serial);
    hidden = dir + leaf;
    record_new_file(hidden);
    failed = host_create_new(hidden.c_str(), &handle);
    if (failed != DOS_FILE_EXISTS) break;
    forget_new_file(hidden);
  }
  if (failed != 0) {
    forget_new_file(hidden);
    return fail<std::int16_t>(failed);
  }
  host_file_info made;
  std::int16_t refused = hold(handle, true, hidden.c_str(), &made);
  // A file that replaces another keeps its permission bits: a private file
  // must not come back readable by everyone.
  if (refused == 0 && existing) refused = host_set_mode(handle, old.mode);
  if (refused != 0) {
    release_held(handle);
    host_close(handle);
    host_unlink(hidden.c_str());
    forget_new_file(hidden);
    return fail<std::int16_t>(refused);
  }
  files.created.push_back({handle, hidden, name});
  return handle;
}

std::int16_t file_commit(std::int16_t handle, bool durable) {
  return commit_created(handle, durable, true);
}

std::int16_t file_commit_new(std::int16_t handle) { return commit_created(handle, false, false); }

std::int16_t file_open(const char *name) {
  if (call_verdict v = ask_plan(IO_CALL_OPEN, -1, 0); v.fail) return fail<std::int16_t>(v.dos_error);
  // An empty name is no file on any host (Win32 calls it a bad path).
  if (*name == '\0') return fail<std::int16_t>(DOS_FILE_NOT_FOUND);
  std::int16_t handle = -1;
  std::int16_t failed = host_open(name, HOST_READ, &handle);
  if (failed == DOS_FILE_NOT_FOUND) {
    std::string other = find_case_blind(name);
    if (!other.empty()) failed = host_open(other.c_str(), HOST_READ, &handle);
  }
  if (failed != 0) return fail<std::int16_t>(failed);
  host_file_info stamp;
  if (std::int16_t refused = hold(handle, false, name, &stamp); refused != 0) {
    host_close(handle);
    return fail<std::int16_t>(refused);
  }
  remember_opened(name, stamp);
  return handle;
}

int file_read(std::int16_t handle, void *buf, std::uint16_t count) {
  call_verdict v = ask_plan(IO_CALL_READ, handle, count);
  if (v.fail) return fail<int>(v.dos_error);
  if (v.short_count >= 0) count = static_cast<std::uint16_t>(v.short_count);
  int got = 0;
  if (std::int16_t failed = host_read(handle, buf, count, &got); failed != 0)
    return fail<int>(failed);
  // One scan of each fill, where it is asked for: the line reader drops the
  // bytes of an over-long line, and the merger copies lines in bulk, so
  // only here is every byte seen.
  if (handle == files.nul_watched && got > 0 &&
      std::memchr(buf, 0, static_cast<std::size_t>(got))) [[unlikely]]
    files.nul_seen = true;
  return got;
}

void file_watch_nul(std::int16_t handle) {
  files.nul_watched = handle;
  files.nul_seen = false;
}

bool file_nul_seen() { return files.nul_seen; }

int file_write(std::int16_t handle, const void *buf, std::int32_t count) {
  call_verdict v = ask_plan(IO_CALL_WRITE, handle, count);
  if (v.fail) return fail<int>(v.dos_error);
  if (v.short_count >= 0) count = v.short_count;
  // A full disk is a short count, not an error: MS-DOS reports the count.
  int put = 0;
  if (std::int16_t failed = host_write(handle, buf, count, &put); failed != 0)
    return fail<int>(failed);
  return put;
}

void file_start_write_back(std::int16_t handle, std::int64_t offset, std::int64_t length) {
  // A hint refused is a hint lost, never an error of the run.
  if (ask_plan(IO_CALL_WRITE_BACK, handle, static_cast<int>(length)).fail) return;
  host_start_write_back(handle, offset, length);
}

std::int32_t file_seek(std::int16_t handle, std::int32_t offset) {
  if (call_verdict v = ask_plan(IO_CALL_SEEK, handle, offset); v.fail)
    return fail<std::int32_t>(v.dos_error);
  std::int32_t at = -1;
  if (std::int16_t failed = host_seek(handle, offset, &at); failed != 0)
    return fail<std::int32_t>(failed);
  return at;
}

std::int16_t file_close(std::int16_t handle) {
  release_held(handle);
  if (handle == files.nul_watched) files.nul_watched = -1;
  call_verdict v = ask_plan(IO_CALL_CLOSE, handle, 0);
  std::int16_t failed = host_close(handle);
  // A created file that was never committed goes with its handle.
  if (created_file *c = find_created(handle)) {
    host_unlink(c->hidden.c_str());
    forget_new_file(c->hidden);
    forget_created(handle);
  }
  if (v.fail) return fail<std::int16_t>(v.dos_error);
  if (failed != 0) return fail<std::int16_t>(failed);
  return 0;
}

std::int16_t file_lock_set() {
  if (call_verdict v = ask_plan(IO_CALL_DIR, -1, 0); v.fail) return fail<std::int16_t>(v.dos_error);
  if (call_verdict v = ask_plan(IO_CALL_LOCK, -1, 0); v.fail) return fail<std::int16_t>(v.dos_error);
  if (std::int16_t refused = host_lock_set(""); refused != 0) return fail<std::int16_t>(refused);
  return 0;
}

void file_unlock_set() { host_unlock_set(); }

std::int16_t file_check_unchanged(const char *name) {
  const host_file_info *stamp = opened_stamp(name);
  if (stamp == nullptr) return fail<std::int16_t>(DOS_ACCESS_DENIED);
  host_file_info info;
  if (std::int16_t failed = stat_name(target_of(name).c_str(), true, &info); failed != 0)
    return fail<std::int16_t>(failed);
  if (!info.regular || !same_file_state(*stamp, info)) return fail<std::int16_t>(DOS_ACCESS_DENIED);
  return 0;
}

std::int16_t file_delete(const char *name) {
  if (call_verdict v = ask_plan(IO_CALL_DELETE, -1, 0); v.fail) return fail<std::int16_t>(v.dos_error);
  const std::string target = target_of(name);
  host_file_info info;
  if (std::int16_t failed = stat_name(target.c_str(), true, &info);
      failed == 0 && is_held(info, false))
    return fail<std::int16_t>(DOS_ACCESS_DENIED);
  // The file stays open, and locked, across its removal, so that no other
  // run opens it between the test and the delete.
  std::int16_t handle = -1;
  const std::int16_t open_failed = host_open(target.c_str(), HOST_DELETE, &handle);
  const bool is_open = open_failed == 0;
  const host_file_info *stamp = opened_stamp(name);
  if (is_open) {
    std::int16_t refused = stat_handle(handle, &info);
    // A piece that grew or was replaced after its read holds lines the
    // output lacks; one the program holds stays, as above.
    if (refused == 0 && (is_held(info, false) ||
                         (stamp != nullptr && !same_file_state(*stamp, info))))
      refused = DOS_ACCESS_DENIED;
    else if (refused == 0 && info.regular)
      lock_file(handle, true, &refused);
    if (refused != 0) {
      host_close(handle);
      return fail<std::int16_t>(refused);
    }
  } else if (stamp != nullptr) {
    // Made unreadable, or a link now, since it was read: it cannot be shown
    // to be the file that was read, so it stays.
    return fail<std::int16_t>(open_failed);
  }
  std::int16_t failed = host_unlink(target.c_str());
  if (is_open) host_close(handle);
  if (failed != 0) return fail<std::int16_t>(failed);
  return 0;
}

dos_version os_version() {
  int major = io_call_hooks != nullptr ? io_call_hooks->version_major() : -1;
  if (major >= 0) return {static_cast<std::uint8_t>(major), 0};
  return {5, 0};
}
