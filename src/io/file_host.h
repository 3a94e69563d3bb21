// The host's side of the file layer: the few calls that each host supplies
// in a file of its own (file_ops_posix.cc, file_ops_win32.cc), and nothing
// else. Every rule of the file operations (the fault plan, held files,
// sharing between runs, case-blind names, the commit of a created file, the
// changed-piece check) lives above them in file_ops.cc. Private to the file
// layer.
//
// Each call does one host operation, retried where the host asks for it,
// and returns 0 or the MS-DOS error number of its failure. Handles are the
// program's 16-bit handles; a back whose host handles do not fit keeps a
// table of its own.
#ifndef QUILTA_IO_FILE_HOST_H_
#define QUILTA_IO_FILE_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

// What the rules need to know of a file.
struct host_file_info {
  bool regular;              // an ordinary file: no directory, device, FIFO or link
  std::uint64_t volume;      // volume and index together tell one file from
  std::uint64_t index;       // every other file on the host
  std::int64_t size;
  std::int64_t change_time;  // the host's change time, to the finest unit it keeps
  std::uint32_t mode;        // the permission bits (0777 of them); 0 on a host without them
};

// How a name is opened.
enum host_access {
  // Reading, from offset 0; others may read the file but not write it.
  HOST_READ,
  // Writing, not truncated, not through a link: to learn whether the file
  // could be replaced. Where the host shares by open modes, the open itself
  // fails while anyone else has the file open.
  HOST_PROBE_WRITE,
  // Reading, to be deleted while open: to check and hold a file up to its
  // removal.
  HOST_DELETE,
};

// Characters that end a directory part of a name on this host.
extern const char HOST_DIR_SEPARATORS[];
// True when the host's file system itself finds names ignoring case, so
// that the layer never has to look for another spelling.
extern const bool HOST_NAMES_IGNORE_CASE;
// True when the host drops the dots and spaces that end a name, so that
// "PART.001. " opens PART.001.
extern const bool HOST_NAMES_DROP_TRAILING_DOTS;

// Makes the standard streams safe to run with (see io_start), and sets up
// the signals: on POSIX, SIGINT, SIGTERM and SIGHUP call
// io_remove_new_files and then end the run as the signal does; SIGPIPE is
// ignored, so that a console write to a closed pipe fails instead of
// ending the run. Windows has no such signals; a console break ends the run
// as it always did, and its new files are left to the next run's sweep (see
// file_create).
void host_start();
// Removes every file made by file_create and not yet committed. Safe in a
// signal handler: it reads only a fixed record in static storage and calls
// host_unlink, which is unlink itself on POSIX.
void io_remove_new_files();
// A number that tells this run from any other run now on the host.
long host_run_id();
// False only when no process of the host has the number id now (a run
// that has ended); true when it is alive or cannot be told.
bool host_run_alive(long id);

// The lock of the set of pieces in directory dir ("" for the current one),
// which one joining run holds from the first piece's open to the end of its
// removal, and which a second joining run is refused (5) at once. Held up to
// host_unlock_set or the end of the process, and never by two runs:
// - on POSIX it is an exclusive flock on the directory itself, which leaves
//   no file behind; on NFS, where an exclusive flock needs a file open for
//   writing, it is one on the file ".quilta.lock" in the directory, which
//   stays; a file system that keeps no such locks refuses every joining
//   run (5), because two of them must never be let in unseen;
// - on Windows it is the hidden file ".quilta.lock" in the directory, opened
//   with no sharing at all and deleted when its handle closes: a second open
//   meets a sharing violation, and a run that is killed closes it all the
//   same.
std::int16_t host_lock_set(const std::string &dir);
// Gives the lock of the set up, when this run holds it.
void host_unlock_set();

// Opens an existing name.
std::int16_t host_open(const char *name, host_access how, std::int16_t *handle);
// Creates name, which must not exist (80 when it does), for reading and
// writing, with no sharing at all while it is open.
std::int16_t host_create_new(const char *name, std::int16_t *handle);
// Reads up to count bytes; *got is the number read, 0 at the end.
std::int16_t host_read(std::int16_t handle, void *buf, std::uint16_t count, int *got);
// Writes count bytes; *put is the number written, fewer on a full disk.
std::int16_t host_write(std::int16_t handle, const void *buf, std::int32_t count, int *put);
// Starts writing back a range of the file, without waiting; a hint, so
// nothing is returned. Nothing at all where the host has no such call.
void host_start_write_back(std::int16_t handle, std::int64_t offset, std::int64_t length);
// Moves to offset from the start; *at is the new position.
std::int16_t host_seek(std::int16_t handle, std::int32_t offset, std::int32_t *at);
// Closes the handle; it is gone even when this fails.
std::int16_t host_close(std::int16_t handle);
// Flushes the file's data to stable storage.
std::int16_t host_sync(std::int16_t handle);
// Flushes the directory dir ("" for the current one), so that its entries
// survive a power cut.
std::int16_t host_sync_dir(const std::string &dir);
// Takes the lock that tells other runs how this run uses the open file:
// shared to read, exclusive to write. 0 when taken, or when the host shares
// files by the modes of their opens or has no such locks at all.
std::int16_t host_lock(std::int16_t handle, bool exclusive);
// What the open file is.
std::int16_t host_info(std::int16_t handle, host_file_info *info);
// What the file under name is; with follow false a link is described
// itself (not regular) rather than what it points at.
std::int16_t host_info_by_name(const char *name, bool follow, host_file_info *info);
// Gives the file from its new name, replacing a file under to.
std::int16_t host_rename(const char *from, const char *to);
// Gives the file from its new name only when no file has the name to: 80
// when one has, and from is then left as it was.
std::int16_t host_rename_new(const char *from, const char *to);
// Sets the permission bits of the open file (0777 of mode); nothing on a
// host without them.
std::int16_t host_set_mode(std::int16_t handle, std::uint32_t mode);
// Removes name.
std::int16_t host_unlink(const char *name);
// The names in the current directory (not "." and ".."); empty when it
// cannot be read.
std::vector<std::string> host_dir_names();

#endif  // QUILTA_IO_FILE_HOST_H_
