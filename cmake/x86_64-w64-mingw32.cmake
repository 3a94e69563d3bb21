# Native 64-bit Windows build with Debian's MinGW-w64 cross compiler, its
# programs run under wine (Debian: g++-mingw-w64-x86-64-posix wine64
# libz-mingw-w64-dev):
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# This builds quilta.exe, the fault-plan build of it, the helper the tests
# hold files open with, and the unit tests of the file layer over Win32,
# which ctest runs under wine. The black-box tests run from a native build
# that is pointed at this one (see README.md).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILTA_CROSS_ROOT /usr/x86_64-w64-mingw32)
# The posix flavour: std::thread and the rest of the C++ runtime as on Linux.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The C++ and GCC runtimes and winpthread linked in: the .exe needs no DLL
# beside it, on Windows or under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib (Debian: libz-mingw-w64-dev) linked in too, not its DLL's import library.
set(ZLIB_USE_STATIC_LIBS ON)

find_program(QUILTA_WINE NAMES wine wine64 NO_CMAKE_FIND_ROOT_PATH)
if(QUILTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILTA_WINE})
endif()

set(CMAKE_FIND_ROOT_PATH ${QUILTA_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
