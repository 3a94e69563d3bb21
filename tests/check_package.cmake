# Builds the Debian package with cpack, unpacks it into a scratch root with
# dpkg-deb -x and runs the packaged binary there on a copy of the sample
# pieces: what a user gets from the package must rebuild the sample file.
#
#   cmake -DCPACK=... -DBUILD_DIR=... -DWORK_DIR=... -DSAMPLE_DIR=...
#         -DMAN_PAGE=... -DVERSION=... -P check_package.cmake
cmake_minimum_required(VERSION 3.25)

if(CROSSCOMPILING)
  # The package's Depends come from dpkg-shlibdeps, which reads the package
  # database of the machine the binary runs on; a cross build's host has
  # none for the target. The native build checks the same package rules.
  message("SKIPPED: a cross build is not packaged (no package database for the target)")
  return()
endif()

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(GZIP gzip)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS OR NOT GZIP)
  # CI installs them; a missing tool there is a broken CI, not a skip.
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "dpkg-deb, dpkg-shlibdeps or gzip not found")
  endif()
  message("SKIPPED: dpkg-deb, dpkg-shlibdeps or gzip not found (Debian: dpkg-dev)")
  return()
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/root ${WORK_DIR}/run)

run("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/out)
file(GLOB debs ${WORK_DIR}/out/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}/out, found: ${debs}")
endif()

# The control fields a package manager shows.
foreach(field Package Version Maintainer Description Depends Section)
  run("dpkg-deb -f ${field}" ${DPKG_DEB} -f ${debs} ${field})
  string(STRIP "${out}" value)
  set(field_${field} "${value}")
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field} field")
  endif()
endforeach()
if(NOT field_Package STREQUAL "quilta" OR NOT field_Version STREQUAL "${VERSION}")
  message(FATAL_ERROR "package ${field_Package} ${field_Version}, expected quilta ${VERSION}")
endif()
if(NOT field_Depends MATCHES "libc6")
  message(FATAL_ERROR "Depends lacks the C library: ${field_Depends}")
endif()

# The program and its page, and nothing else: no test tool rides along.
run("dpkg-deb -x" ${DPKG_DEB} -x ${debs} ${WORK_DIR}/root)
file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/root ${WORK_DIR}/root/*)
list(SORT shipped)
if(NOT shipped STREQUAL "usr/bin/quilta;usr/share/man/man1/quilta.1.gz")
  message(FATAL_ERROR "the package ships: ${shipped}")
endif()
run("gzip -dc" ${GZIP} -dc ${WORK_DIR}/root/usr/share/man/man1/quilta.1.gz)
file(READ ${MAN_PAGE} source_page)
if(NOT out STREQUAL source_page)
  message(FATAL_ERROR "the packaged manual page is not ${MAN_PAGE}")
endif()

# The packaged binary on the sample: the file rebuilt, the pieces gone.
file(GLOB pieces ${SAMPLE_DIR}/pieces/PART.*)
file(COPY ${pieces} DESTINATION ${WORK_DIR}/run)
execute_process(COMMAND ${WORK_DIR}/root/usr/bin/quilta WORKING_DIRECTORY ${WORK_DIR}/run
                RESULT_VARIABLE rc OUTPUT_VARIABLE console)
if(NOT rc EQUAL 0 OR NOT console MATCHES "\nRemoving segments 1-3\\.\\. done\n$")
  message(FATAL_ERROR "the packaged quilta (exit ${rc}) printed:\n${console}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                ${WORK_DIR}/run/QUILT.TXT ${SAMPLE_DIR}/QUILT.TXT RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the packaged quilta did not rebuild QUILT.TXT")
endif()
file(GLOB left RELATIVE ${WORK_DIR}/run ${WORK_DIR}/run/*)
list(SORT left)
if(NOT left STREQUAL "QUILT.TXT;temp.uue")
  message(FATAL_ERROR "after the run the directory holds: ${left}")
endif()
