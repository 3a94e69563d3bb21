# Fails when a file of src/ includes a header of a layer above its own, or
# of another layer of its own rank. Calls go down only: io (the file
# operations, buffers, line reader, output buffer, error table, vector path),
# then format (what defines an encoding: the data-line rule, the begin-line
# locator, part marks, the alphabets), then merge and decode side by side
# (neither calls the other), then shell, then split on top (the splitting
# tool takes the program's version from the shell).
#
#   cmake -DSOURCE_DIR=... -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(rank_io 0)
set(rank_format 1)
set(rank_merge 2)
set(rank_decode 2)
set(rank_shell 3)
set(rank_split 4)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc)
set(bad "")
set(seen 0)
# Tests and benchmarks beside the code sit above every layer.
list(FILTER sources EXCLUDE REGEX "_(test|bench)\\.cc$")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[a-z]+" layer ${source})
  if(NOT DEFINED rank_${layer})
    list(APPEND bad "${source}: in no known layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^#include \"[a-z]+/")
  foreach(line IN LISTS includes)
    math(EXPR seen "${seen} + 1")
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target ${line})
    if(NOT DEFINED rank_${target})
      list(APPEND bad "${source}: includes ${target}/, in no known layer")
    elseif(rank_${target} GREATER rank_${layer})
      list(APPEND bad "${source}: ${layer} includes ${target}/, a layer above it")
    elseif(rank_${target} EQUAL rank_${layer} AND NOT target STREQUAL layer)
      list(APPEND bad "${source}: ${layer} includes ${target}/, a layer beside it")
    endif()
  endforeach()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "no project includes found under ${SOURCE_DIR}/src")
endif()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message("${seen} includes of src/ point down the layers")
