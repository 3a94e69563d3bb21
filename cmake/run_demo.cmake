# Runs quilta on a fresh copy of the sample pieces in DEMO_DIR, the way a
# user would: the pieces are merged into temp.uue, decoded and removed.
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}")
file(GLOB pieces "${SAMPLE_DIR}/pieces/PART.*")
file(COPY ${pieces} DESTINATION "${DEMO_DIR}")
message(STATUS "Running quilta in ${DEMO_DIR}")
execute_process(COMMAND "${QUILTA}" WORKING_DIRECTORY "${DEMO_DIR}" RESULT_VARIABLE rc)
file(GLOB left RELATIVE "${DEMO_DIR}" "${DEMO_DIR}/*")
list(SORT left)
# Shown as a reader writes a list, not with CMake's ';' between the names.
list(JOIN left " " left)
message(STATUS "Files now in ${DEMO_DIR}: ${left}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quilta exited with status ${rc}")
endif()
