# Runs modrun COMMAND (under EMULATOR, when there is one) on the Windows
# build, which lacks it, and passes when it exits with status 2 and one line
# that says so, not "unknown command".
execute_process(COMMAND ${EMULATOR} ${MODRUN} ${COMMAND} x
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "exit status ${status}, not 2\n${out}${err}")
endif()
if(NOT err MATCHES "^modrun ${COMMAND}: not in this build: the Windows build has info, validate and edit only[^\n]*\n$")
  message(FATAL_ERROR "not the one line expected:\n${out}${err}")
endif()
