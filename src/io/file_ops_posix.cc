// The file operations over POSIX: each is one host call (open, read, write,
// lseek, close, unlink) or a short sequence of them, retried on EINTR, with
// errno turned into an MS-DOS number at once. Things MS-DOS gave for free
// are done here by hand: the deny-write sharing of an opened file, within
// the run and between runs (flock), and names that match ignoring case. A
// created file is made under a hidden name and renamed into place, so that
// nothing under the name is destroyed before the new file is whole.
#include "io/file_ops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>    // opendir, readdir: the case-blind name lookup
#include <fcntl.h>     // open and its flags
#include <sys/file.h>  // flock: the sharing between runs
#include <sys/stat.h>  // stat, fstat: device and inode of held files
#include <unistd.h>    // read, write, lseek, close, unlink, fsync, rename

#include "io/fault.h"
#include "io/host_errors.h"

std::int16_t last_error = 0;

std::int16_t dos_error_from_errno(int err, bool writing) {
  switch (err) {
    // The name or a file in it does not exist.
    case ENOENT:
      return DOS_FILE_NOT_FOUND;
    // A directory part is missing or unusable: MS-DOS says path not found.
    case ENOTDIR:
    case ENAMETOOLONG:
      return DOS_PATH_NOT_FOUND;
    // The process or the system is out of handles.
    case EMFILE:
    case ENFILE:
      return DOS_TOO_MANY_OPEN;
    // Everything that refuses the access itself: rights, read-only media,
    // directories, busy programs and links we will not follow.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ELOOP:
      return DOS_ACCESS_DENIED;
    // A lock held by another run: the file is in use, as a sharing
    // violation was on MS-DOS.
    case EWOULDBLOCK:
      return DOS_ACCESS_DENIED;
    case EBADF:
      return DOS_INVALID_HANDLE;
    case EEXIST:
      return DOS_FILE_EXISTS;
    // The device failed under us: MS-DOS tells reads from writes.
    case EIO:
      return writing ? DOS_WRITE_FAULT : DOS_READ_FAULT;
    default:
      return DOS_GENERAL_FAILURE;
  }
}

bool names_match(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

namespace {

// Files the program holds open, by device and inode. While one is open for
// reading nothing may create over it or delete it; while one is open for
// writing it may not be opened again either, or a piece that is a link to
// "temp.uue" would be read back while it grows.
struct held_file {
  int fd;
  dev_t dev;
  ino_t ino;
  bool writing;
};
constexpr int HELD_MAX = 16;
held_file held[HELD_MAX];
int held_count = 0;

bool is_held(const struct stat &st, bool writers_only) {
  for (int i = 0; i < held_count; ++i)
    if (held[i].dev == st.st_dev && held[i].ino == st.st_ino && (held[i].writing || !writers_only))
      return true;
  return false;
}

// Takes the lock that tells other runs how this run uses the file: shared
// while it reads, exclusive while it writes. False, with the MS-DOS number
// in *refused, when another run holds it the other way. A host or file
// system without these locks shares nothing between runs, as MS-DOS without
// SHARE did.
bool lock_file(int fd, int how, std::int16_t *refused) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_LOCK, fd, 0);
    if (v.fail) {
      *refused = v.dos_error;
      return false;
    }
  }
  int rc;
  do rc = flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
    return true;
  *refused = dos_error_from_errno(errno, false);
  return false;
}

// Refuses what the caller just opened when it is no ordinary file, when the
// program holds it in a way that forbids this opening, or when another run
// does; otherwise records it as held. Returns 0 or the MS-DOS number to fail
// with.
std::int16_t hold(int fd, bool writing) {
  struct stat st;
  if (fstat(fd, &st) != 0) return dos_error_from_errno(errno, false);
  // A directory, a device or a FIFO is no file to join, decode or write: a
  // link to /dev/zero would never end, a FIFO would block or read empty.
  if (!S_ISREG(st.st_mode)) return DOS_ACCESS_DENIED;
  if (is_held(st, !writing)) return DOS_ACCESS_DENIED;
  if (held_count == HELD_MAX || fd > INT16_MAX) return DOS_TOO_MANY_OPEN;
  std::int16_t refused = 0;
  if (!lock_file(fd, writing ? LOCK_EX : LOCK_SH, &refused)) return refused;
  // Opened without blocking, so that nothing could hang the open; reads and
  // writes block as usual.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return dos_error_from_errno(errno, false);
  held[held_count++] = {fd, st.st_dev, st.st_ino, writing};
  return 0;
}

// What a file was when file_open opened it, so that the removal can tell
// whether the piece it deletes is still the one that was read.
struct file_stamp {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec ctime;
};

bool same_stamp(const file_stamp &a, const struct stat &st) {
  return a.dev == st.st_dev && a.ino == st.st_ino && a.size == st.st_size &&
         a.ctime.tv_sec == st.st_ctim.tv_sec && a.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

struct opened_name {
  std::string name;
  file_stamp stamp;
};
std::vector<opened_name> opened;

void remember_opened(const char *name, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  file_stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_ctim};
  for (opened_name &o : opened) {
    if (o.name == name) {
      o.stamp = stamp;
      return;
    }
  }
  opened.push_back({name, stamp});
}

const file_stamp *opened_stamp(const char *name) {
  for (const opened_name &o : opened)
    if (o.name == name) return &o.stamp;
  return nullptr;
}

// Files made by file_create and not yet committed: the hidden name they
// were made under and the name they are to take.
struct created_file {
  int fd;
  std::string hidden;
  std::string name;
};
std::vector<created_file> created;

created_file *find_created(int fd) {
  for (created_file &c : created)
    if (c.fd == fd) return &c;
  return nullptr;
}

void forget_created(int fd) {
  for (std::size_t i = 0; i < created.size(); ++i) {
    if (created[i].fd == fd) {
      created.erase(created.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// The directory part of name with its slash ("sub/"), empty for none.
std::string dir_part(const std::string &name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void release_held(int fd) {
  for (int i = 0; i < held_count; ++i) {
    if (held[i].fd == fd) {
      held[i] = held[--held_count];
      return;
    }
  }
}

// Fails the operation with an MS-DOS number.
template <typename T>
T fail(std::int16_t dos_error) {
  last_error = dos_error;
  return static_cast<T>(-1);
}

bool has_dir_part(const char *name) { return std::strchr(name, '/') != nullptr; }

// The current directory's entry whose name matches name ignoring ASCII case,
// the lowest in byte order when several do; empty when none does.
std::string find_case_blind(const char *name) {
  std::string best;
  DIR *dir = opendir(".");
  if (dir == nullptr) return best;
  while (const dirent *entry = readdir(dir)) {
    if (!names_match(entry->d_name, name)) continue;
    if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

int open_retrying(const char *name, int flags, mode_t mode) {
  int fd;
  do fd = open(name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// 0 when the file under name may be replaced by a new one: there is none,
// or it is an ordinary file this run could write and that no run holds
// open. Else the MS-DOS number to refuse with.
std::int16_t may_replace(const char *name) {
  struct stat st;
  if (lstat(name, &st) != 0) return errno == ENOENT ? 0 : dos_error_from_errno(errno, false);
  // A link planted under the name must not be replaced as if it were the
  // file, nor a directory, device or FIFO.
  if (!S_ISREG(st.st_mode)) return DOS_ACCESS_DENIED;
  if (is_held(st, false)) return DOS_ACCESS_DENIED;
  // Opened for writing, not truncated: a read-only file stays refused, as a
  // create over it always was.
  int fd = open_retrying(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? 0 : dos_error_from_errno(errno, false);
  std::int16_t refused = 0;
  bool unlocked = lock_file(fd, LOCK_EX, &refused);
  close(fd);
  return unlocked ? 0 : refused;
}

// Flushes fd to stable storage: 0, or the MS-DOS number of the failure.
std::int16_t sync_fd(int fd, int logged_handle) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_SYNC, logged_handle, 0);
    if (v.fail) return v.dos_error;
  }
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  // A directory on a file system that cannot flush one has nothing to flush.
  if (rc != 0 && !(errno == EINVAL && logged_handle < 0)) return dos_error_from_errno(errno, true);
  return 0;
}

// Flushes the directory that holds name, so that its new entry survives a
// power cut.
std::int16_t sync_dir_of(const std::string &name) {
  const std::string dir = dir_part(name);
  int fd = open_retrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_error_from_errno(errno, true);
  std::int16_t failed = sync_fd(fd, -1);
  close(fd);
  return failed;
}

}  // namespace

void io_start() {
  // A descriptor 0 to 2 left closed would be handed to the first file
  // opened, and the console text would go into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null_fd = open_retrying("/dev/null", O_RDWR, 0);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  // Past a file size limit the write fails and is reported, instead of the
  // signal ending the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  opened.clear();
}

std::int16_t file_create(const char *name) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_CREATE, -1, 0);
    if (v.fail) return fail<std::int16_t>(v.dos_error);
  }
  const std::string dir = dir_part(name);
  // An empty name, or one that ends in a directory, names no file to make.
  if (dir.size() == std::strlen(name)) return fail<std::int16_t>(DOS_FILE_NOT_FOUND);
  if (std::int16_t refused = may_replace(name); refused != 0) return fail<std::int16_t>(refused);
  // A name of our own beside the target: exclusive, so that nothing planted
  // there is written through. The mode is 0666 less the umask, as for any
  // new file.
  static unsigned serial = 0;
  std::string hidden;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".quilta-%ld-%u.new", static_cast<long>(getpid()), ++serial);
    hidden = dir + leaf;
    fd = open_retrying(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail<std::int16_t>(dos_error_from_errno(errno, false));
  if (std::int16_t refused = hold(fd, true); refused != 0) {
    close(fd);
    unlink(hidden.c_str());
    return fail<std::int16_t>(refused);
  }
  created.push_back({fd, hidden, name});
  return static_cast<std::int16_t>(fd);
}

std::int16_t file_commit(std::int16_t handle, bool durable) {
  created_file *c = find_created(handle);
  if (c == nullptr) return fail<std::int16_t>(DOS_INVALID_HANDLE);
  const std::string hidden = c->hidden, name = c->name;
  forget_created(handle);
  std::int16_t failed = durable ? sync_fd(handle, handle) : 0;
  // The close belongs to the commit: a close that fails may mean the data
  // never reached the disk, and then the file must not take the name.
  release_held(handle);
  fault_verdict v{false, 0, -1};
  if (fault_active) [[unlikely]]
    v = fault_check(FOP_CLOSE, handle, 0);
  int rc = close(handle);
  if (failed == 0 && v.fail) failed = v.dos_error;
  if (failed == 0 && rc != 0) failed = dos_error_from_errno(errno, true);
  // Another run may have opened the old file since the create.
  if (failed == 0) failed = may_replace(name.c_str());
  if (failed == 0 && fault_active) [[unlikely]] {
    fault_verdict r = fault_check(FOP_RENAME, -1, 0);
    if (r.fail) failed = r.dos_error;
  }
  if (failed == 0 && rename(hidden.c_str(), name.c_str()) != 0)
    failed = dos_error_from_errno(errno, true);
  if (failed != 0) {
    unlink(hidden.c_str());
    return fail<std::int16_t>(failed);
  }
  if (durable) {
    if (std::int16_t dir_failed = sync_dir_of(name); dir_failed != 0)
      return fail<std::int16_t>(dir_failed);
  }
  return 0;
}

std::int16_t file_open(const char *name) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_OPEN, -1, 0);
    if (v.fail) return fail<std::int16_t>(v.dos_error);
  }
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int fd = open_retrying(name, flags, 0);
  if (fd < 0 && errno == ENOENT && !has_dir_part(name)) {
    std::string other = find_case_blind(name);
    if (!other.empty()) fd = open_retrying(other.c_str(), flags, 0);
    else errno = ENOENT;
  }
  if (fd < 0) return fail<std::int16_t>(dos_error_from_errno(errno, false));
  if (std::int16_t refused = hold(fd, false); refused != 0) {
    close(fd);
    return fail<std::int16_t>(refused);
  }
  remember_opened(name, fd);
  return static_cast<std::int16_t>(fd);
}

int file_read(std::int16_t handle, void *buf, std::uint16_t count) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_READ, handle, count);
    if (v.fail) return fail<int>(v.dos_error);
    if (v.short_count >= 0) count = static_cast<std::uint16_t>(v.short_count);
  }
  ssize_t got;
  do got = read(handle, buf, count);
  while (got < 0 && errno == EINTR);
  if (got < 0) return fail<int>(dos_error_from_errno(errno, false));
  return static_cast<int>(got);
}

int file_write(std::int16_t handle, const void *buf, std::uint16_t count) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_WRITE, handle, count);
    if (v.fail) return fail<int>(v.dos_error);
    if (v.short_count >= 0) count = static_cast<std::uint16_t>(v.short_count);
  }
  const char *src = static_cast<const char *>(buf);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = write(handle, src + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short write, not an error: MS-DOS reports the count.
      if (errno == ENOSPC || errno == EDQUOT) break;
      return fail<int>(dos_error_from_errno(errno, true));
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<int>(done);
}

std::int32_t file_seek(std::int16_t handle, std::int32_t offset) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_SEEK, handle, offset);
    if (v.fail) return fail<std::int32_t>(v.dos_error);
  }
  off_t at = lseek(handle, offset, SEEK_SET);
  if (at < 0) return fail<std::int32_t>(dos_error_from_errno(errno, false));
  return static_cast<std::int32_t>(at);
}

std::int16_t file_close(std::int16_t handle) {
  release_held(handle);
  fault_verdict v{false, 0, -1};
  if (fault_active) [[unlikely]]
    v = fault_check(FOP_CLOSE, handle, 0);
  // Not retried on EINTR: the descriptor is gone either way on this host.
  int rc = close(handle);
  // A created file that was never committed goes with its handle.
  if (created_file *c = find_created(handle)) {
    unlink(c->hidden.c_str());
    forget_created(handle);
  }
  if (v.fail) return fail<std::int16_t>(v.dos_error);
  if (rc != 0) return fail<std::int16_t>(dos_error_from_errno(errno, true));
  return 0;
}

std::int16_t file_delete(const char *name) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_DELETE, -1, 0);
    if (v.fail) return fail<std::int16_t>(v.dos_error);
  }
  std::string target = name;
  struct stat st;
  if (lstat(name, &st) != 0 && errno == ENOENT && !has_dir_part(name)) {
    std::string other = find_case_blind(name);
    if (!other.empty()) target = other;
  }
  if (stat(target.c_str(), &st) == 0 && is_held(st, false)) return fail<std::int16_t>(DOS_ACCESS_DENIED);
  // The lock is held across the unlink, so that no other run opens the file
  // between the test and the delete.
  int fd = open_retrying(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  const file_stamp *stamp = opened_stamp(name);
  if (fd >= 0) {
    std::int16_t refused = 0;
    if (fstat(fd, &st) != 0) refused = dos_error_from_errno(errno, false);
    // A piece that grew or was replaced after its read holds lines the
    // output lacks.
    else if (stamp != nullptr && !same_stamp(*stamp, st)) refused = DOS_ACCESS_DENIED;
    else if (S_ISREG(st.st_mode)) lock_file(fd, LOCK_EX, &refused);
    if (refused != 0) {
      close(fd);
      return fail<std::int16_t>(refused);
    }
  } else if (stamp != nullptr && stat(target.c_str(), &st) == 0 && !same_stamp(*stamp, st)) {
    // Made unreadable, or a link now, since it was read: changed all the same.
    return fail<std::int16_t>(DOS_ACCESS_DENIED);
  }
  int rc = unlink(target.c_str());
  int err = errno;
  if (fd >= 0) close(fd);
  if (rc != 0) return fail<std::int16_t>(dos_error_from_errno(err, false));
  return 0;
}

dos_version os_version() {
  int major = fault_active ? fault_version_major() : -1;
  if (major >= 0) return {static_cast<std::uint8_t>(major), 0};
  return {5, 0};
}
