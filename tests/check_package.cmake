# Builds the Debian package twice, as cmake --build build --target deb does
# (cmake/build_package.cmake: Debian's hardening flags, stripped, dated by
# the last commit), once from the source tree and once from a copy of its
# files without the git history, as a tarball unpacks, dated by
# SOURCE_DATE_EPOCH set to that commit's time; and checks that
# - the two builds are the same bytes;
# - lintian -I --pedantic finds nothing but the tags listed below;
# - unpacked into a scratch root with dpkg-deb -x, the packaged binary
#   rebuilds the sample file from a copy of the sample pieces, and the
#   packaged quilta-split makes those pieces of a mailbox that holds them
#   in another order.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -P check_package.cmake
cmake_minimum_required(VERSION 3.25)

set(SAMPLE_DIR ${SOURCE_DIR}/sample)
set(MAN_PAGES quilta.1 quilta-split.1)

if(CROSSCOMPILING)
  # The package's Depends come from dpkg-shlibdeps, which reads the package
  # database of the machine the binary runs on; a cross build's host has
  # none for the target. The native build checks the same package rules.
  message("SKIPPED: a cross build is not packaged (no package database for the target)")
  return()
endif()

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
find_program(LINTIAN lintian)
find_program(GZIP gzip)
find_program(GIT git)
find_program(FILE file)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS OR NOT DPKG_BUILDFLAGS OR NOT LINTIAN OR NOT GZIP OR NOT GIT
   OR NOT FILE)
  # CI installs them; a missing tool there is a broken CI, not a skip.
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "dpkg-deb, dpkg-shlibdeps, dpkg-buildflags, lintian, gzip, git or file not found")
  endif()
  message("SKIPPED: dpkg-deb, dpkg-shlibdeps, dpkg-buildflags, lintian, gzip, git or file not found "
          "(Debian: dpkg-dev lintian gzip git file)")
  return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%ct RESULT_VARIABLE rc
                OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT rc EQUAL 0 AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message("SKIPPED: ${SOURCE_DIR} has no git history to date the package by")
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

# The tarball's tree: the files git knows of, or would (build trees left
# out), as they are in the working tree, without .git.
set(tarball ${WORK_DIR}/tarball)
run("git ls-files" ${GIT} -C ${SOURCE_DIR} ls-files -co --exclude-standard --exclude=/build*/)
string(REPLACE "\n" ";" tracked "${out}")
foreach(name IN LISTS tracked)
  if(NOT name STREQUAL "" AND EXISTS ${SOURCE_DIR}/${name})
    get_filename_component(dir ${tarball}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${SOURCE_DIR}/${name} ${tarball}/${name})
  endif()
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(epoch "${commit_time}")
endif()

# Two builds of one commit, each in a tree of its own: from the source tree
# as the caller dates it (by its last commit, unless SOURCE_DATE_EPOCH is
# set), and from the tarball's tree with SOURCE_DATE_EPOCH.
set(source_a ${SOURCE_DIR})
set(source_b ${tarball})
set(date_a "")
set(date_b ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch})
foreach(build a b)
  run("building package ${build}" ${date_${build}} ${CMAKE_COMMAND} -DSOURCE_DIR=${source_${build}}
      -DBUILD_DIR=${WORK_DIR}/build-${build} -DOUT_DIR=${WORK_DIR}/out-${build}
      -P ${source_${build}}/cmake/build_package.cmake)
  file(GLOB debs_${build} ${WORK_DIR}/out-${build}/*.deb)
  list(LENGTH debs_${build} count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${WORK_DIR}/out-${build}, found: ${debs_${build}}")
  endif()
endforeach()
set(debs ${debs_a})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${debs_a} ${debs_b} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  run("dpkg-deb -c" ${DPKG_DEB} -c ${debs_a})
  set(listing_a "${out}")
  run("dpkg-deb -c" ${DPKG_DEB} -c ${debs_b})
  message(FATAL_ERROR "two builds of one commit, from git and from its files with SOURCE_DATE_EPOCH, differ:\n${listing_a}\n${out}")
endif()

# lintian's verdict. Every error, warning, info and pedantic tag fails the
# test, except those named here with the reason they stay.
set(accepted_tags "")
execute_process(COMMAND ${LINTIAN} -I --pedantic ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
string(REGEX MATCHALL "(^|\n)[EWIPX]: [^\n]*" tags "${report}")
set(bad "")
foreach(line IN LISTS tags)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "^[A-Z]: [^ ]+: ([^ ]+).*" "\\1" tag "${line}")
  if(NOT tag IN_LIST accepted_tags)
    string(APPEND bad "${line}\n")
  endif()
endforeach()
if(NOT bad STREQUAL "" OR NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian -I --pedantic (exit ${rc}):\n${bad}${report}${err}")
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

# The programs, their pages, the copyright file and the changelog, and
# nothing else: no test tool rides along.
run("dpkg-deb -x" ${DPKG_DEB} -x ${debs} ${WORK_DIR}/root)
file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/root ${WORK_DIR}/root/*)
list(SORT shipped)
if(NOT shipped STREQUAL "usr/bin/quilta;usr/bin/quilta-split;usr/share/doc/quilta/changelog.gz;\
usr/share/doc/quilta/copyright;usr/share/man/man1/quilta-split.1.gz;usr/share/man/man1/quilta.1.gz")
  message(FATAL_ERROR "the package ships: ${shipped}")
endif()
foreach(page IN LISTS MAN_PAGES)
  run("gzip -dc" ${GZIP} -dc ${WORK_DIR}/root/usr/share/man/man1/${page}.gz)
  file(READ ${SOURCE_DIR}/${page} source_page)
  if(NOT out STREQUAL source_page)
    message(FATAL_ERROR "the packaged manual page ${page} is not ${SOURCE_DIR}/${page}")
  endif()
endforeach()

# The packaged quilta-split on a mailbox of the sample pieces, the last
# first: the pieces as they were, in part order.
file(GLOB pieces ${SAMPLE_DIR}/pieces/PART.*)
list(SORT pieces)
set(mbox "")
foreach(piece IN LISTS pieces)
  file(READ ${piece} message)
  set(mbox "From sender@example.org Tue Dec 22 10:00:00 2026\n${message}${mbox}")
endforeach()
file(WRITE ${WORK_DIR}/run/saved.mbox "${mbox}")
execute_process(COMMAND ${WORK_DIR}/root/usr/bin/quilta-split saved.mbox
                WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE rc OUTPUT_VARIABLE console)
if(NOT rc EQUAL 0 OR NOT console MATCHES "\nsaved.mbox, message 1 --> PART.003\n$")
  message(FATAL_ERROR "the packaged quilta-split (exit ${rc}) printed:\n${console}")
endif()
foreach(piece IN LISTS pieces)
  get_filename_component(name ${piece} NAME)
  file(READ ${piece} message)
  file(READ ${WORK_DIR}/run/${name} made)
  if(NOT made STREQUAL "From sender@example.org Tue Dec 22 10:00:00 2026\n${message}")
    message(FATAL_ERROR "the packaged quilta-split made ${name} of the wrong message")
  endif()
endforeach()
file(REMOVE ${WORK_DIR}/run/saved.mbox)

# The packaged binary on the sample: the file rebuilt, the pieces gone.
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
