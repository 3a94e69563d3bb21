# Renders the manual page with the system's man tools, as a user's
# `man -l quilta.1` would, and fails on any warning they print: a macro
# typo or a line troff cannot set shows up there long before a reader
# notices. Also checks that the page's header names the project's version.
# TITLE is the page's name as its header shows it: QUILTA unless given.
#
#   cmake -DMAN_PAGE=quilta.1 -DVERSION=1.10 [-DTITLE=QUILTA] -P check_man_page.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT TITLE)
  set(TITLE QUILTA)
endif()

find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF OR NOT MAN)
  # CI installs both; a missing tool there is a broken CI, not a skip.
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "groff or man not found")
  endif()
  message("SKIPPED: groff or man not found (Debian: groff-base man-db)")
  return()
endif()

execute_process(COMMAND ${GROFF} -ww -z -man -Tutf8 ${MAN_PAGE}
                RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -ww -man ${MAN_PAGE} (exit ${rc}):\n${warnings}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
          ${MAN} --warnings -E UTF-8 -l ${MAN_PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${MAN_PAGE} (exit ${rc}):\n${warnings}")
endif()
if(NOT page MATCHES "${TITLE}\\(1\\)")
  message(FATAL_ERROR "man -l ${MAN_PAGE} did not show the page:\n${page}")
endif()

file(STRINGS ${MAN_PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Quilta ${VERSION}\"")
  message(FATAL_ERROR "the page's .TH line does not name Quilta ${VERSION}: ${title}")
endif()
