# Runs modrun validate on LIB with OPTIONS (under EMULATOR, when there is
# one) and passes when it exits with status 1 and prints a line matching
# EXPECTED: the check that catches the fault, with its cause. Other checks
# may fail beside it.
execute_process(COMMAND ${EMULATOR} ${MODRUN} validate ${LIB} ${OPTIONS}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECTED}")
  message(FATAL_ERROR "no line matches \"${EXPECTED}\"\n${out}${err}")
endif()
message("${out}")
