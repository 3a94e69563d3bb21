// The file layer's host calls over Win32: CreateFileW, ReadFile, WriteFile,
// SetFilePointerEx, CloseHandle, DeleteFileW, MoveFileExW and
// FlushFileBuffers. Files are opened in binary mode, as every Win32 handle
// is: no translation of line ends. Windows keeps MS-DOS's ways, so most
// rules come from the host itself:
// - the deny-write sharing between programs is the share mode of each open:
//   a file read is shared for reading only, a created file not at all, so
//   no other program can write a piece while this run reads it, and an open
//   of a file that another program writes fails; there are no locks to take;
// - GetLastError gives the MS-DOS numbers for the codes of the error table,
//   and the sharing and lock violations become "access denied";
// - the file system finds names ignoring case by itself;
// - a file is told from others by its volume serial number and file index;
// - the lock of a set of pieces is a lock file opened with no sharing and
//   deleted on close;
// - there are no permission bits to keep, and no signals: a console break
//   leaves a run's new files to the sweep of the next run.
#include <cstdio>
#include <string>
#include <vector>

#include <io.h>  // _get_osfhandle: the C runtime's standard streams
#include <windows.h>

#include "io/file_host.h"
#include "io/file_ops.h"
#include "io/host_errors.h"

std::int16_t dos_error_from_win32(unsigned long err, bool writing) {
  switch (err) {
    // Another program has the file open in a way this open may not share,
    // or holds a lock on it: the file is in use.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return DOS_ACCESS_DENIED;
    case ERROR_ALREADY_EXISTS:
      return DOS_FILE_EXISTS;
    // A name no file can have (a wildcard, a character Windows forbids):
    // there is no such file.
    case ERROR_INVALID_NAME:
      return DOS_FILE_NOT_FOUND;
    // A path the file system cannot take: MS-DOS says path not found.
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return DOS_PATH_NOT_FOUND;
    // A link that cannot be followed.
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return DOS_ACCESS_DENIED;
    case ERROR_IO_DEVICE:
      return writing ? DOS_WRITE_FAULT : DOS_READ_FAULT;
    default:
      // The numbers of MS-DOS's own range (2 file not found, 3 path not
      // found, 4 too many open files, 5 access denied, 6 invalid handle, 12
      // invalid access, 80 file exists and the rest) mean what they meant.
      return err > 0 && err <= 88 ? static_cast<std::int16_t>(err) : DOS_GENERAL_FAILURE;
  }
}

const char HOST_DIR_SEPARATORS[] = "/\\:";
const bool HOST_NAMES_IGNORE_CASE = true;
const bool HOST_NAMES_DROP_TRAILING_DOTS = true;

namespace {

// Win32 handles do not fit the program's 16-bit handles: the program gets
// the index of a slot here, from 5 on as MS-DOS gave them (0 to 4 were its
// standard devices).
constexpr int FIRST_HANDLE = 5;
constexpr int SLOTS = 32;
HANDLE slots[SLOTS];
bool slot_used[SLOTS];

HANDLE host_handle(std::int16_t handle) {
  int k = handle - FIRST_HANDLE;
  if (k < 0 || k >= SLOTS || !slot_used[k]) return INVALID_HANDLE_VALUE;
  return slots[k];
}

// The program's handle for h, just opened; the number to fail with (h then
// closed) when it does not fit.
std::int16_t take_handle(HANDLE h, std::int16_t *handle) {
  if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError(), false);
  for (int k = 0; k < SLOTS; ++k) {
    if (!slot_used[k]) {
      slots[k] = h;
      slot_used[k] = true;
      *handle = static_cast<std::int16_t>(FIRST_HANDLE + k);
      return 0;
    }
  }
  CloseHandle(h);
  return DOS_TOO_MANY_OPEN;
}

// The program passes names as bytes. A name that is valid UTF-8 is taken as
// UTF-8 (begin lines written on current systems); any other is taken in the
// ANSI code page, as the command line's words arrive. ASCII names are the
// same either way.
std::wstring wide(const char *name) {
  for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(page, flags, name, -1, nullptr, 0);
    if (n <= 0) continue;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, name, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
  }
  return std::wstring();
}

std::string narrow(const wchar_t *name) {
  int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

std::int64_t ticks(const FILETIME &t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

std::int16_t info_of(HANDLE h, host_file_info *info) {
  // A device (NUL, CON, a pipe) is no file; the file system knows nothing
  // more of it.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *info = {false, 0, 0, 0, 0, 0};
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(h, &fi)) return dos_error_from_win32(GetLastError(), false);
  const DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                           FILE_ATTRIBUTE_DEVICE;
  info->regular = (fi.dwFileAttributes & not_a_file) == 0;
  info->volume = fi.dwVolumeSerialNumber;
  info->index = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  info->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) |
                                         fi.nFileSizeLow);
  // The change time moves with every write and with every change of the
  // entry; a file system that keeps none has the time of the last write.
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0)
    info->change_time = basic.ChangeTime.QuadPart;
  else
    info->change_time = ticks(fi.ftLastWriteTime);
  info->mode = 0;
  return 0;
}

// The lock file of the set, or INVALID_HANDLE_VALUE.
HANDLE set_lock = INVALID_HANDLE_VALUE;

// Gives the process standard handle which, and the C runtime's stream f
// over it, when the process was started without one: they are then NUL, and
// the text goes nowhere instead of failing. A stream that has a handle is
// left as it is.
void ensure_stream(FILE *f, DWORD which, const char *mode) {
  HANDLE h = GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) return;
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  if (_get_osfhandle(_fileno(f)) < 0) {
    FILE *again = std::freopen("NUL", mode, f);
    (void)again;
  }
}

}  // namespace

void host_start() {
  // A Windows file handle never takes the place of a standard stream, so no
  // console text can go into a file; the streams only have to exist. There
  // is no file size signal to ignore.
  ensure_stream(stdin, STD_INPUT_HANDLE, "r");
  ensure_stream(stdout, STD_OUTPUT_HANDLE, "w");
  ensure_stream(stderr, STD_ERROR_HANDLE, "w");
}

long host_run_id() { return static_cast<long>(GetCurrentProcessId()); }

bool host_run_alive(long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool alive = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

std::int16_t host_lock_set(const std::string &dir) {
  if (set_lock != INVALID_HANDLE_VALUE) return 0;
  // No sharing at all: a second run's open of it fails while this one has
  // it, and it goes when its handle closes, with the process if need be.
  const std::string name = (dir.empty() ? std::string() : dir) + ".quilta.lock";
  HANDLE h = CreateFileW(wide(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                         nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError(), false);
  set_lock = h;
  return 0;
}

void host_unlock_set() {
  if (set_lock == INVALID_HANDLE_VALUE) return;
  CloseHandle(set_lock);
  set_lock = INVALID_HANDLE_VALUE;
}

std::int16_t host_open(const char *name, host_access how, std::int16_t *handle) {
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ, flags = FILE_ATTRIBUTE_NORMAL;
  if (how == HOST_PROBE_WRITE) {
    // Nobody may have it open at all, as for the create that follows.
    access = GENERIC_WRITE;
    share = 0;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  } else if (how == HOST_DELETE) {
    // Nobody else may read or write it up to its removal.
    access = GENERIC_READ | DELETE;
    share = FILE_SHARE_DELETE;
  }
  HANDLE h = CreateFileW(wide(name).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return take_handle(h, handle);
}

std::int16_t host_create_new(const char *name, std::int16_t *handle) {
  const std::wstring path = wide(name);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  std::int16_t failed = take_handle(h, handle);
  if (failed == DOS_TOO_MANY_OPEN && h != INVALID_HANDLE_VALUE) DeleteFileW(path.c_str());
  return failed;
}

std::int16_t host_read(std::int16_t handle, void *buf, std::uint16_t count, int *got) {
  DWORD n = 0;
  if (!ReadFile(host_handle(handle), buf, count, &n, nullptr)) {
    DWORD err = GetLastError();
    // The end of a pipe or of a file read as a stream is the end, not a fault.
    if (err != ERROR_BROKEN_PIPE && err != ERROR_HANDLE_EOF) return dos_error_from_win32(err, false);
    n = 0;
  }
  *got = static_cast<int>(n);
  return 0;
}

std::int16_t host_write(std::int16_t handle, const void *buf, std::int32_t count, int *put) {
  HANDLE h = host_handle(handle);
  const char *src = static_cast<const char *>(buf);
  const DWORD want = static_cast<DWORD>(count);
  DWORD done = 0;
  while (done < want) {
    DWORD n = 0;
    if (!WriteFile(h, src + done, want - done, &n, nullptr)) {
      DWORD err = GetLastError();
      // A full disk is a short count, not an error.
      if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) break;
      return dos_error_from_win32(err, true);
    }
    if (n == 0) break;
    done += n;
  }
  *put = static_cast<int>(done);
  return 0;
}

// Windows starts no write-back of a range on request; the flush at the end
// writes everything, as it always did.
void host_start_write_back(std::int16_t, std::int64_t, std::int64_t) {}

std::int16_t host_seek(std::int16_t handle, std::int32_t offset, std::int32_t *at) {
  LARGE_INTEGER to, now;
  to.QuadPart = offset;
  if (!SetFilePointerEx(host_handle(handle), to, &now, FILE_BEGIN))
    return dos_error_from_win32(GetLastError(), false);
  *at = static_cast<std::int32_t>(now.QuadPart);
  return 0;
}

std::int16_t host_close(std::int16_t handle) {
  HANDLE h = host_handle(handle);
  if (h == INVALID_HANDLE_VALUE) return DOS_INVALID_HANDLE;
  slot_used[handle - FIRST_HANDLE] = false;
  if (!CloseHandle(h)) return dos_error_from_win32(GetLastError(), true);
  return 0;
}

std::int16_t host_sync(std::int16_t handle) {
  if (!FlushFileBuffers(host_handle(handle))) return dos_error_from_win32(GetLastError(), true);
  return 0;
}

std::int16_t host_sync_dir(const std::string &) {
  // Nothing to do: Windows has no flush of a directory for a program (the
  // file systems journal their entries, and the rename that made the entry
  // was asked to write through).
  return 0;
}

std::int16_t host_lock(std::int16_t, bool) {
  // The share mode of every open already keeps other programs out.
  return 0;
}

std::int16_t host_info(std::int16_t handle, host_file_info *info) {
  HANDLE h = host_handle(handle);
  if (h == INVALID_HANDLE_VALUE) return DOS_INVALID_HANDLE;
  return info_of(h, info);
}

std::int16_t host_info_by_name(const char *name, bool follow, host_file_info *info) {
  // Asking for the attributes alone conflicts with no share mode, so even a
  // file that another program holds with no sharing is described.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(wide(name).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError(), false);
  std::int16_t failed = info_of(h, info);
  CloseHandle(h);
  return failed;
}

std::int16_t host_rename(const char *from, const char *to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return dos_error_from_win32(GetLastError(), true);
  return 0;
}

std::int16_t host_rename_new(const char *from, const char *to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return dos_error_from_win32(GetLastError(), true);
  return 0;
}

std::int16_t host_set_mode(std::int16_t, std::uint32_t) { return 0; }

std::int16_t host_unlink(const char *name) {
  if (!DeleteFileW(wide(name).c_str())) return dos_error_from_win32(GetLastError(), false);
  return 0;
}

std::vector<std::string> host_dir_names() {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(L"*", &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}
