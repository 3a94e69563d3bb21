# Builds the Debian package: configures a tree of its own with Debian's
# hardening flags (-DQUILTA_DEB_FLAGS=ON, build type None so that those flags
# alone choose the optimisation), builds it and runs cpack there, leaving the
# .deb in OUT_DIR.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DOUT_DIR=... [-DJOBS=n]
#         -P build_package.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
  if(JOBS GREATER 8)
    set(JOBS 8)
  endif()
endif()

# cpack builds the package's Depends with dpkg-shlibdeps and needs file(1)
# to find the binaries; both are asked for here, with their packages, before
# a build that would fail at its end.
foreach(tool dpkg-shlibdeps:dpkg-dev file:file)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 name)
  list(GET tool 1 package)
  find_program(tool_path_${name} ${name})
  if(NOT tool_path_${name})
    message(FATAL_ERROR "${name} not found (Debian: ${package}): it is needed to build the package")
  endif()
endforeach()

# Runs a step; its output is shown when it failed or warned, and left out
# otherwise. A warning, such as a package dated now for want of a date, must
# reach the one who builds it.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit ${rc}):\n${out}")
  endif()
  if(out MATCHES "[Ww]arning")
    message("${what}:\n${out}")
  endif()
endfunction()

step("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DCMAKE_BUILD_TYPE=None
     -DQUILTA_DEB_FLAGS=ON -DQUILTA_TESTS=OFF -DQUILTA_BENCH=OFF -DQUILTA_FUZZ=OFF
     -DQUILTA_SANITIZE=OFF)
step("build" ${CMAKE_COMMAND} --build ${BUILD_DIR} -j ${JOBS})
file(MAKE_DIRECTORY ${OUT_DIR})
file(GLOB old ${OUT_DIR}/*.deb)
if(old)
  file(REMOVE ${old})
endif()
step("cpack" ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR})
file(REMOVE_RECURSE ${OUT_DIR}/_CPack_Packages)
file(GLOB debs ${OUT_DIR}/*.deb)
message(STATUS "Debian package: ${debs}")
