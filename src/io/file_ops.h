// The program's only door to the file system: the MS-DOS file operations
// with their results and error numbers, the commit of a created file, the
// start-up of the host's side and the version query. Every failure stores an
// MS-DOS error number in last_error and returns -1; success leaves it alone.
#ifndef QUILTA_IO_FILE_OPS_H_
#define QUILTA_IO_FILE_OPS_H_

#include <cstdint>

// Error number of the last failure: an MS-DOS number (positive) from a file
// operation, or one of the program's own codes (-200 to -190). 0 at start.
extern std::int16_t last_error;

// MS-DOS error numbers the file operations store.
constexpr std::int16_t DOS_FILE_NOT_FOUND = 2;
constexpr std::int16_t DOS_PATH_NOT_FOUND = 3;
constexpr std::int16_t DOS_TOO_MANY_OPEN = 4;
constexpr std::int16_t DOS_ACCESS_DENIED = 5;
constexpr std::int16_t DOS_INVALID_HANDLE = 6;
constexpr std::int16_t DOS_WRITE_FAULT = 29;
constexpr std::int16_t DOS_READ_FAULT = 30;
constexpr std::int16_t DOS_GENERAL_FAILURE = 31;
constexpr std::int16_t DOS_FILE_EXISTS = 80;

// Makes sure the host is fit to run in before any file is touched: standard
// input, output and error are open (on /dev/null when they were closed, so
// that no file the program opens takes their place), a write over a file
// size limit fails instead of killing the run, and no file is remembered as
// opened: the layer's tables start empty. Called once at the start of
// every run.
void io_start();

// Drops the tables of the run that ends: the files it opened, held and made
// are forgotten. Called once at the end of every run, after every file was
// closed.
void io_finish();

// True when the layer holds no file, no file made and not committed, no
// name opened and no watch: as io_finish leaves it. For the tests, after a
// run in their own process.
[[nodiscard]] bool io_tables_empty();

// Creates a new, empty file for reading and writing that will take name's
// place: it is made under a hidden name of its own in name's directory
// (exclusive create; on POSIX mode 0666 less the umask, or the permission
// bits of the file it will replace) and takes name's place only
// at file_commit. The file now under name is not touched. Refuses (5) when
// name is a directory, a link or no ordinary file, when the program holds it
// open through file_open, and when another run holds it open; a file under
// name that could not be written is refused with the open's number. While
// the handle is open nobody else may open the new file (on POSIX no other
// run; on Windows no program at all). Returns a handle, or -1.
[[nodiscard]] std::int16_t file_create(const char *name);

// Puts a file made by file_create in place and closes its handle: with
// durable the file's data is first flushed to stable storage; then it is
// closed and renamed over the name it was created for; with durable the
// directory entry is flushed too (on POSIX; Windows has no such flush). The handle is gone either way. On a
// failure before the rename the new file is removed and the file under the
// name is as it was; a failure of the directory flush leaves the new file in
// place. Refuses (5) when another run now holds the file under the name
// open, and when this run is reading a file under that name or the file
// now there (so a decode never replaces its own input, even when a look
// at the file fails). Returns 0, or -1.
[[nodiscard]] std::int16_t file_commit(std::int16_t handle, bool durable);

// As file_commit without the flushes, but the file takes name only where no
// file has it: with one there (80), or any other failure, the new file is
// removed and the file under the name stays as it was. For a record of
// how far a failed run came, which must never replace a whole file.
[[nodiscard]] std::int16_t file_commit_new(std::int16_t handle);

// Takes the lock of the set of pieces in the current directory, held to the
// end of the run: one joining run per directory at a time. A second
// joining run is refused (5) at once; so is every joining run where the
// file system keeps no locks (see host_lock_set). Returns 0, or -1.
[[nodiscard]] std::int16_t file_lock_set();
// Gives the lock of the set up: the run is over.
void file_unlock_set();

// 0 when the file under name (matched as file_delete does) is still the
// file that file_open opened under that name in this run: the same file,
// with the same size and change time. Refuses (5) a file that changed,
// and one never opened; a failure to look fails with its number. -1 then.
[[nodiscard]] std::int16_t file_check_unchanged(const char *name);

// Opens name for reading at offset 0; while it is open the program, and any
// other run (on Windows any other program), may read it but not create over
// it or delete it. A name without a directory part that does not exist as
// written opens the current directory's entry matching it ignoring ASCII
// case (on Windows the file system matches names ignoring case itself).
// Anything that is no ordinary file (a directory, a device, a FIFO) is
// refused (5), and so is a file another run (on Windows another program) is
// writing. Returns a handle, or -1.
[[nodiscard]] std::int16_t file_open(const char *name);

// Reads up to count bytes: the number read (0 at the end of the file), or -1.
[[nodiscard]] int file_read(std::int16_t handle, void *buf, std::uint16_t count);

// From now on every read of handle is searched for NUL bytes (one at a
// time; the last call wins, and a close ends it), with none seen so far.
void file_watch_nul(std::int16_t handle);
// True when a read of the watched handle brought a NUL byte since
// file_watch_nul.
bool file_nul_seen();

// Writes count bytes: the number written, fewer than count (no error number)
// when the disk is full, or -1.
// The count may pass 65535: the output goes out in batches of up to OUT_BUF_SIZE.
[[nodiscard]] int file_write(std::int16_t handle, const void *buf, std::int32_t count);

// Asks the host to start writing back length bytes of handle's file from
// offset on, without waiting for them: a file the run will flush then
// waits for less at its flush. Where the host has no such call, or refuses
// it, nothing happens; the flush still writes everything.
void file_start_write_back(std::int16_t handle, std::int64_t offset, std::int64_t length);

// Moves to offset from the start of the file: the new position, or -1.
[[nodiscard]] std::int32_t file_seek(std::int16_t handle, std::int32_t offset);

// Closes the handle: 0, or -1 (the handle is gone either way). A handle from
// file_create that was never committed takes its new file with it, so a
// failed run leaves the file under the name as it found it.
std::int16_t file_close(std::int16_t handle);

// Deletes name (matched ignoring case as file_open does). Refuses (5) a file
// the program or another run holds open, and a file that file_open opened
// under this name during the run and that has changed since: another file
// now, or the same one with another size or change time (still being
// written). Returns 0, or -1.
[[nodiscard]] std::int16_t file_delete(const char *name);

// True when a and b are the same name ignoring ASCII case, and where the
// host drops the dots and spaces that end a name (Windows), ignoring those
// too: the rule by which file_open and file_delete find a name that does
// not exist as written, and by which a name is told to open a given file.
bool names_match(const char *a, const char *b);

struct dos_version {
  std::uint8_t major;
  std::uint8_t minor;
};
// The platform's version; its major number is 3 or more on every host we run on.
dos_version os_version();

#endif  // QUILTA_IO_FILE_OPS_H_
