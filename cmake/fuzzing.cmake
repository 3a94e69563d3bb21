# One target per entry point under fuzz/. With QUILTA_FUZZ they are libFuzzer
# programs (run: build/fuzz_decode fuzz/corpus/decode); otherwise each is
# linked with a replay main and replays its committed corpus as a test.
set(QUILTA_FUZZ_TARGETS get_line locate_begin decode whole_run differential damage)
foreach(target IN LISTS QUILTA_FUZZ_TARGETS)
  if(QUILTA_FUZZ)
    add_executable(fuzz_${target} fuzz/${target}_fuzz.cc fuzz/fuzz_support.cc)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  elseif(QUILTA_TESTS AND NOT WIN32 AND NOT QUILTA_WINDOWS_BUILD)
    add_executable(fuzz_${target} fuzz/${target}_fuzz.cc fuzz/fuzz_support.cc
                   fuzz/replay_main.cc)
    add_test(NAME fuzz_replay.${target}
             COMMAND fuzz_${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_replay.${target} PROPERTIES TIMEOUT 120)
  else()
    continue()
  endif()
  target_include_directories(fuzz_${target} PRIVATE fuzz)
  target_link_libraries(fuzz_${target} PRIVATE quilta_testing)
  # The damage target builds its postings with the tests' own encoder.
  if(target STREQUAL "damage")
    target_sources(fuzz_${target} PRIVATE tests/support/encode.cc)
    target_include_directories(fuzz_${target} PRIVATE tests)
  endif()
endforeach()
