// The file layer's host calls over POSIX: open, read, write, lseek, close,
// unlink, rename, fsync, fstat and flock, each retried on EINTR, with errno
// turned into an MS-DOS number at once. A handle is the descriptor itself.
// POSIX has no deny-write open: the sharing between runs is done with flock,
// shared to read and exclusive to write, and the lock of a set of pieces is
// an flock on their directory. Here too are the signal handlers.
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>    // opendir, readdir: the case-blind name lookup
#include <fcntl.h>     // open and its flags, sync_file_range
#include <signal.h>    // sigaction, kill: the signal handlers, runs that are gone
#include <sys/file.h>  // flock: the sharing between runs
#include <sys/stat.h>  // stat, fstat, fchmod: device, inode and mode of files
#include <unistd.h>    // read, write, lseek, close, unlink, fsync, link

#include "io/file_host.h"
#include "io/file_ops.h"
#include "io/host_errors.h"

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

const char HOST_DIR_SEPARATORS[] = "/";
const bool HOST_NAMES_IGNORE_CASE = false;
const bool HOST_NAMES_DROP_TRAILING_DOTS = false;

namespace {

int open_retrying(const char *name, int flags, mode_t mode) {
  int fd;
  do fd = open(name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The program's handle for a descriptor just opened, or the number to fail
// with (the descriptor then closed).
std::int16_t take_fd(int fd, std::int16_t *handle) {
  if (fd < 0) return dos_error_from_errno(errno, false);
  if (fd > INT16_MAX) {
    close(fd);
    return DOS_TOO_MANY_OPEN;
  }
  *handle = static_cast<std::int16_t>(fd);
  return 0;
}

host_file_info info_of(const struct stat &st) {
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
          static_cast<std::uint32_t>(st.st_mode & 0777)};
}

// The directory whose flock is the lock of the set, or -1. Closed with the
// process, which lets the lock go.
int set_lock_fd = -1;

// SIGINT, SIGTERM and SIGHUP: the run's new files go, then the signal ends
// the run as it would have (the handler is reset on entry, so the signal
// raised again takes its default action once the handler returns).
void end_on_signal(int sig) {
  const int saved = errno;
  io_remove_new_files();
  std::raise(sig);
  errno = saved;
}

}  // namespace

void host_start() {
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
  // signal ending the run without a word; a console write to a closed pipe
  // fails and is seen, and the work goes on.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored by whoever started the run stays ignored (nohup).
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

long host_run_id() { return static_cast<long>(getpid()); }

bool host_run_alive(long id) {
  if (id <= 0 || id > INT32_MAX) return true;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

std::int16_t host_lock_set(const std::string &dir) {
  if (set_lock_fd >= 0) return 0;
  int fd = open_retrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_error_from_errno(errno, false);
  int rc;
  do rc = flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EBADF) {
    // NFS makes an flock a byte-range lock, which when exclusive needs a
    // file open for writing, and a directory never is: there the lock is
    // on the file .quilta.lock beside the pieces, which stays.
    close(fd);
    fd = open_retrying((dir + ".quilta.lock").c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return dos_error_from_errno(errno, false);
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) {
    // No locks on this file system: two runs could not be kept apart, so
    // none is let in.
    std::int16_t failed = errno == EWOULDBLOCK || errno == ENOLCK || errno == EOPNOTSUPP ||
                                  errno == EINVAL || errno == ENOSYS
                              ? DOS_ACCESS_DENIED
                              : dos_error_from_errno(errno, false);
    close(fd);
    return failed;
  }
  set_lock_fd = fd;
  return 0;
}

void host_unlock_set() {
  if (set_lock_fd < 0) return;
  close(set_lock_fd);
  set_lock_fd = -1;
}

std::int16_t host_open(const char *name, host_access how, std::int16_t *handle) {
  // Never blocking in the open, so that a FIFO cannot hang it; it is
  // refused afterwards as no ordinary file.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  if (how == HOST_PROBE_WRITE) flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open_retrying(name, flags, 0);
  // Reads block as usual once the file is open.
  if (fd >= 0 && how == HOST_READ) {
    int now = fcntl(fd, F_GETFL);
    if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) < 0) {
      std::int16_t failed = dos_error_from_errno(errno, false);
      close(fd);
      return failed;
    }
  }
  return take_fd(fd, handle);
}

std::int16_t host_create_new(const char *name, std::int16_t *handle) {
  // The mode is 0666 less the umask, as for any new file.
  int fd = open_retrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::int16_t failed = take_fd(fd, handle);
  if (failed == DOS_TOO_MANY_OPEN && fd >= 0) unlink(name);
  return failed;
}

std::int16_t host_read(std::int16_t handle, void *buf, std::uint16_t count, int *got) {
  ssize_t n;
  do n = read(handle, buf, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) return dos_error_from_errno(errno, false);
  *got = static_cast<int>(n);
  return 0;
}

std::int16_t host_write(std::int16_t handle, const void *buf, std::int32_t count, int *put) {
  const char *src = static_cast<const char *>(buf);
  const std::size_t want = static_cast<std::size_t>(count);
  std::size_t done = 0;
  while (done < want) {
    ssize_t n = write(handle, src + done, want - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT) break;
      return dos_error_from_errno(errno, true);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *put = static_cast<int>(done);
  return 0;
}

void host_start_write_back(std::int16_t handle, std::int64_t offset, std::int64_t length) {
#if defined(__linux__)
  (void)sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
  (void)offset;
  (void)length;
#endif
}

std::int16_t host_seek(std::int16_t handle, std::int32_t offset, std::int32_t *at) {
  off_t pos = lseek(handle, offset, SEEK_SET);
  if (pos < 0) return dos_error_from_errno(errno, false);
  *at = static_cast<std::int32_t>(pos);
  return 0;
}

std::int16_t host_close(std::int16_t handle) {
  // Not retried on EINTR: the descriptor is gone either way on this host.
  if (close(handle) != 0) return dos_error_from_errno(errno, true);
  return 0;
}

std::int16_t host_sync(std::int16_t handle) {
  int rc;
  do rc = fsync(handle);
  while (rc != 0 && errno == EINTR);
  return rc != 0 ? dos_error_from_errno(errno, true) : 0;
}

std::int16_t host_sync_dir(const std::string &dir) {
  int fd = open_retrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_error_from_errno(errno, true);
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  // A file system that cannot flush a directory has nothing to flush.
  std::int16_t failed = rc != 0 && errno != EINVAL ? dos_error_from_errno(errno, true) : 0;
  close(fd);
  return failed;
}

std::int16_t host_lock(std::int16_t handle, bool exclusive) {
  int rc;
  do rc = flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
    return 0;
  return dos_error_from_errno(errno, false);
}

std::int16_t host_info(std::int16_t handle, host_file_info *info) {
  struct stat st;
  if (fstat(handle, &st) != 0) return dos_error_from_errno(errno, false);
  *info = info_of(st);
  return 0;
}

std::int16_t host_info_by_name(const char *name, bool follow, host_file_info *info) {
  struct stat st;
  if ((follow ? stat(name, &st) : lstat(name, &st)) != 0) return dos_error_from_errno(errno, false);
  *info = info_of(st);
  return 0;
}

std::int16_t host_rename(const char *from, const char *to) {
  return rename(from, to) != 0 ? dos_error_from_errno(errno, true) : 0;
}

std::int16_t host_rename_new(const char *from, const char *to) {
  // A second link fails when the name is taken, where a rename would
  // replace it; the new file then loses its own name.
  if (link(from, to) != 0) return dos_error_from_errno(errno, true);
  unlink(from);
  return 0;
}

std::int16_t host_set_mode(std::int16_t handle, std::uint32_t mode) {
  int rc;
  do rc = fchmod(handle, static_cast<mode_t>(mode & 0777));
  while (rc != 0 && errno == EINTR);
  return rc != 0 ? dos_error_from_errno(errno, true) : 0;
}

std::int16_t host_unlink(const char *name) {
  return unlink(name) != 0 ? dos_error_from_errno(errno, false) : 0;
}

std::vector<std::string> host_dir_names() {
  std::vector<std::string> names;
  DIR *dir = opendir(".");
  if (dir == nullptr) return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}
