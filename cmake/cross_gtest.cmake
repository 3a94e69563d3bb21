# GoogleTest for a cross build: the host's libraries are built for the host,
# so the target's are built here from the sources Debian ships.

# The host's GoogleTest libraries are built for the host; the target's
# are built here from the sources Debian ships with libgtest-dev.
set(QUILTA_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
    "GoogleTest sources built for a cross build")
if(NOT EXISTS ${QUILTA_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${QUILTA_GTEST_SOURCE_DIR} (Debian: libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUILTA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its warnings are its own (g++ 12 sees a false -Wrestrict in the string
# code it inlines): they must neither stop nor clutter this build.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
set(GTest_FOUND TRUE)
