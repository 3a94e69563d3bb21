// The program's only door to the file system: seven operations with MS-DOS
// results and error numbers, and the version query. Every failure stores an
// MS-DOS error number in last_error and returns -1; success leaves it alone.
#ifndef QUILTA_IO_FILE_OPS_H_
#define QUILTA_IO_FILE_OPS_H_

#include <cstdint>

// Error number of the last failure: an MS-DOS number (positive) from a file
// operation, or one of the program's own codes (-200 to -194). 0 at start.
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

// Creates name for reading and writing, emptying a file that exists. Never
// follows a symbolic link at the last component, and refuses (5) a file the
// program holds open through file_open. Returns a handle, or -1.
[[nodiscard]] std::int16_t file_create(const char *name);

// Opens name for reading at offset 0; while it is open the program refuses to
// create or delete it. A name without a directory part that does not exist as
// written opens the current directory's entry matching it ignoring ASCII
// case. A directory is refused (5). Returns a handle, or -1.
[[nodiscard]] std::int16_t file_open(const char *name);

// Reads up to count bytes: the number read (0 at the end of the file), or -1.
[[nodiscard]] int file_read(std::int16_t handle, void *buf, std::uint16_t count);

// Writes count bytes: the number written, fewer than count (no error number)
// when the disk is full, or -1.
[[nodiscard]] int file_write(std::int16_t handle, const void *buf, std::uint16_t count);

// Moves to offset from the start of the file: the new position, or -1.
[[nodiscard]] std::int32_t file_seek(std::int16_t handle, std::int32_t offset);

// Closes the handle: 0, or -1 (the handle is gone either way).
std::int16_t file_close(std::int16_t handle);

// Deletes name (matched ignoring case as file_open does); refuses (5) a file
// the program holds open. Returns 0, or -1.
[[nodiscard]] std::int16_t file_delete(const char *name);

// True when a and b are the same name ignoring ASCII case: the rule by which
// file_open and file_delete find a name that does not exist as written.
bool names_match(const char *a, const char *b);

struct dos_version {
  std::uint8_t major;
  std::uint8_t minor;
};
// The platform's version; its major number is 3 or more on every host we run on.
dos_version os_version();

#endif  // QUILTA_IO_FILE_OPS_H_
