# Runs modrun validate on LIB with OPTIONS, a list (under EMULATOR, when
# there is one), and passes when it exits with status 1, prints a line that matches
# EXPECTED, and reports one failed check only. EXAMPLE, when given, is the
# check table's example of that failure: it must match MATCH, the detail's
# part of EXPECTED, so that the table shows what a module prints.
if(NOT EXAMPLE STREQUAL "" AND NOT EXAMPLE MATCHES "^${MATCH}")
  message(FATAL_ERROR "the check table's example \"${EXAMPLE}\" does not match \"${MATCH}\"")
endif()
# The run, its status and the line, as the blind measure holds them.
include(${CMAKE_CURRENT_LIST_DIR}/blind/expect_caught.cmake)
if(NOT out MATCHES "\n[0-9]+ checks: [0-9]+ passed, 1 failed")
  message(FATAL_ERROR "another check failed too\n${out}${err}")
endif()
