# The Windows build's own tests: the file layer's Win32 back in the test
# process, under wine.

# Here only the file layer's Win32 back is tested in the test process,
# under the emulator (wine, with no display and a prefix of its own).
add_executable(quilta_win32_tests src/io/file_ops_win32_test.cc)
target_link_libraries(quilta_win32_tests PRIVATE quilta_testing GTest::gtest GTest::gtest_main)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Wine gives a Windows name to the host in the bytes of the host's
  # locale: under the POSIX one a name beyond ASCII cannot be made at all.
  # The tests run wine in a UTF-8 locale, whatever the shell has.
  set(QUILTA_WINE_ENV WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix LC_ALL=C.UTF-8)
  add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${QUILTA_WINE_ENV}
                                    ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot -i)
  add_test(NAME file_ops_win32 COMMAND quilta_win32_tests)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(file_ops_win32 PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                       ENVIRONMENT "${QUILTA_WINE_ENV}" ENVIRONMENT_MODIFICATION DISPLAY=unset:)
else()
  message(WARNING "no wine (Debian: wine64): quilta_win32_tests is built but not run")
endif()
