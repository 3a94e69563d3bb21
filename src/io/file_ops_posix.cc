// The file operations over POSIX: each is one host call (open, read, write,
// lseek, close, unlink), retried on EINTR, with errno turned into an MS-DOS
// number at once. Two things MS-DOS gave for free are done here by hand: the
// deny-write sharing of an opened file, and names that match ignoring case.
#include "io/file_ops.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>    // opendir, readdir: the case-blind name lookup
#include <fcntl.h>     // open and its flags
#include <sys/stat.h>  // stat, fstat: device and inode of held files
#include <unistd.h>    // read, write, lseek, close, unlink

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

// Refuses what the caller just opened when it is no file to read or write
// here, or when the program holds it in a way that forbids this opening;
// otherwise records it as held. Returns 0 or the MS-DOS number to fail with.
std::int16_t hold(int fd, bool writing) {
  struct stat st;
  if (fstat(fd, &st) != 0) return dos_error_from_errno(errno, false);
  if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
  // What the program creates is an ordinary file: a FIFO or a device under
  // the output name would swallow the output or block the run.
  if (writing && !S_ISREG(st.st_mode)) return DOS_ACCESS_DENIED;
  if (is_held(st, !writing)) return DOS_ACCESS_DENIED;
  if (held_count == HELD_MAX || fd > INT16_MAX) return DOS_TOO_MANY_OPEN;
  // Opened without blocking, so that a FIFO with no writer cannot hang the
  // open; reads and writes block as usual.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return dos_error_from_errno(errno, false);
  held[held_count++] = {fd, st.st_dev, st.st_ino, writing};
  return 0;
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

}  // namespace

std::int16_t file_create(const char *name) {
  if (fault_active) [[unlikely]] {
    fault_verdict v = fault_check(FOP_CREATE, -1, 0);
    if (v.fail) return fail<std::int16_t>(v.dos_error);
  }
  struct stat st;
  if (stat(name, &st) == 0 && is_held(st, false)) return fail<std::int16_t>(DOS_ACCESS_DENIED);
  // O_NOFOLLOW: a link planted under the output name must not send the
  // output elsewhere. The mode is 0666 less the umask, as for any new file.
  int fd = open_retrying(name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         0666);
  if (fd < 0) return fail<std::int16_t>(dos_error_from_errno(errno, false));
  if (std::int16_t refused = hold(fd, true); refused != 0) {
    close(fd);
    return fail<std::int16_t>(refused);
  }
  return static_cast<std::int16_t>(fd);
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
  if (unlink(target.c_str()) != 0) return fail<std::int16_t>(dos_error_from_errno(errno, false));
  return 0;
}

dos_version os_version() {
  int major = fault_active ? fault_version_major() : -1;
  if (major >= 0) return {static_cast<std::uint8_t>(major), 0};
  return {5, 0};
}
