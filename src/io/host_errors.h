// How the host's errno values are told as MS-DOS error numbers. Private to
// the file layer and its tests.
#ifndef QUILTA_IO_HOST_ERRORS_H_
#define QUILTA_IO_HOST_ERRORS_H_

#include <cstdint>

// The MS-DOS number for host error err; writing tells a read fault from a
// write fault for EIO.
std::int16_t dos_error_from_errno(int err, bool writing);

#endif  // QUILTA_IO_HOST_ERRORS_H_
