# Fails when the program carries code that only the tests may link (the
# plain _ref forms of the fast paths and the fault plan), or holds a run's
# state in data of its own: the line reader's and output buffer's buffers and
# counters, the encoding profile, the switches and the input name belong to
# objects a run owns. Says SKIPPED when there is no nm.
#
#   cmake -DNM=... -DPROGRAM=... -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT NM OR NOT EXISTS "${NM}")
  message("SKIPPED: no nm to list the symbols of ${PROGRAM}")
  return()
endif()
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed
                ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "${NM} -C ${PROGRAM} failed: ${errors}")
endif()
# Brackets ([clone .cold]) would hold list items together.
string(REPLACE "[" "<" symbols "${symbols}")
string(REPLACE "]" ">" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
if(NOT lines)
  message(FATAL_ERROR "${NM} listed no symbols of ${PROGRAM}")
endif()

# Each entry: what it is, then a regular expression of the names it forbids.
# A _ref name as nm -C shows it: a function (with its arguments), or data.
set(forbidden "plain _ref form" "[A-Za-z0-9]_ref(\\(| |$)")

# The fault plan (fault_parse, fault_arm, its log) answers the file layer's
# call hooks from the testing library; the program has only the hooks.
list(APPEND forbidden "fault plan" "(^| )fault_[a-z_]+(\\(| |$)")
# The tests' choice of a vector path.
list(APPEND forbidden "test path choice" "(^| )choose_vector_path\\(")

# A run's state as a data symbol (bss, data, read-only, common, small data):
# the kind letter, then the bare name.
set(run_state_names
    "in_buf|out_buf|in_pos|in_avail|out_len|xx_mode|full_line_char|zero_line_char|input_name|opt_no_decode|opt_keep_parts|opt_no_merge")
set(run_state_data "^[0-9a-fA-F ]* [BbDdRrCcGgSsVv] (${run_state_names})$")

set(bad "")
set(count 0)
list(LENGTH forbidden n)
math(EXPR last "${n} - 1")
foreach(line IN LISTS lines)
  # The name after the address and the kind letter.
  string(REGEX REPLACE "^[0-9a-fA-F ]* [A-Za-z] " "" name "${line}")
  math(EXPR count "${count} + 1")
  if(line MATCHES "${run_state_data}")
    list(APPEND bad "a run's state as global data: ${name}")
  endif()
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET forbidden ${i} what)
    list(GET forbidden ${j} pattern)
    if(name MATCHES "${pattern}")
      list(APPEND bad "${what}: ${name}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "${PROGRAM} carries symbols it must not:\n  ${text}")
endif()
message("${count} symbols of ${PROGRAM}: none only the tests may link, no run state as data")
