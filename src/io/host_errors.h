// How the host's own error codes are told as MS-DOS error numbers. Private
// to the file layer and its tests; each back defines the one of its host.
#ifndef QUILTA_IO_HOST_ERRORS_H_
#define QUILTA_IO_HOST_ERRORS_H_

#include <cstdint>

#ifdef _WIN32
// The MS-DOS number for GetLastError's err; writing tells a read fault from
// a write fault for a failing device.
std::int16_t dos_error_from_win32(unsigned long err, bool writing);
#else
// The MS-DOS number for host error err; writing tells a read fault from a
// write fault for EIO.
std::int16_t dos_error_from_errno(int err, bool writing);
#endif

#endif  // QUILTA_IO_HOST_ERRORS_H_
