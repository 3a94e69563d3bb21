# Stands for a test whose tool was not found at configure time: skipped
# where a developer lacks the tool, a failure in CI, which installs it.
#
#   cmake "-DWHAT=the tool (Debian: package)" -P missing_tool.cmake
if(DEFINED ENV{CI})
  message(FATAL_ERROR "${WHAT} not found")
endif()
message("SKIPPED: ${WHAT} not found")
