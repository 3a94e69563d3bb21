# The black-box suite run against a Windows build under wine: the programs
# it runs and the command line that starts them.

get_filename_component(QUILTA_WINDOWS_BUILD ${QUILTA_WINDOWS_BUILD} ABSOLUTE)
foreach(exe quilta quilta-split quilta_faulty hold_open)
  if(NOT EXISTS ${QUILTA_WINDOWS_BUILD}/${exe}.exe)
    message(FATAL_ERROR "no ${QUILTA_WINDOWS_BUILD}/${exe}.exe: build the Windows tree first")
  endif()
endforeach()
find_program(QUILTA_WINE NAMES wine wine64 REQUIRED)
find_program(QUILTA_ENV env REQUIRED)
set(QUILTA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Wine writes a Windows name to the host in the bytes of the host's
# locale, so under the POSIX one (a minimal system sets no LANG) a name
# beyond ASCII cannot be made. The suite runs wine in a UTF-8 locale,
# whatever the shell has; one test shows what the POSIX locale gives.
set(QUILTA_WINE_LOCALE LC_ALL=C.UTF-8)
set(QUILTA_EMULATOR
    "${QUILTA_ENV} -u DISPLAY WINEDEBUG=-all WINEPREFIX=${QUILTA_WINEPREFIX} ${QUILTA_WINE_LOCALE} ${QUILTA_WINE}")
set(QUILTA_TEST_BIN ${QUILTA_WINDOWS_BUILD}/quilta.exe)
set(QUILTA_TEST_SPLIT_BIN ${QUILTA_WINDOWS_BUILD}/quilta-split.exe)
set(QUILTA_TEST_FAULTY_BIN ${QUILTA_WINDOWS_BUILD}/quilta_faulty.exe)
set(QUILTA_HOLD_OPEN_BIN ${QUILTA_WINDOWS_BUILD}/hold_open.exe)
set(QUILTA_TARGET_WINDOWS 1)
