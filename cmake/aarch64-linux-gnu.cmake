# Cross build for 64-bit ARM Linux with Debian's cross compiler, its tests
# run under qemu-user (Debian: g++-aarch64-linux-gnu qemu-user, and zlib1g-dev:arm64
# after dpkg --add-architecture arm64):
#
#   cmake -S . -B build-aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The emulator runs every test program, and the black-box tests start quilta
# through it as well, so nothing depends on binfmt being set up on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUILTA_CROSS_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(QUILTA_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUILTA_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found (Debian: qemu-user)")
endif()
# -L points the emulator at the target's dynamic loader and C library. The
# loader must take the C library it came with: Debian's arm64 packages
# (zlib1g-dev:arm64 brings libc6:arm64) put another, newer one in
# /lib/aarch64-linux-gnu, which it would find first, and with which every
# fork hangs. Other libraries are still looked for there.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILTA_QEMU_AARCH64} -L ${QUILTA_CROSS_ROOT}
    -E LD_LIBRARY_PATH=${QUILTA_CROSS_ROOT}/lib)

# Libraries and headers come from the target's root only; programs that run
# during the build (cmake, gzip) come from the host.
# The target's libraries from Debian's multiarch packages (zlib1g-dev:arm64)
# lie under / in the target's library directory, /usr/lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH ${QUILTA_CROSS_ROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
