# Runs modrun info (under EMULATOR, when there is one) on files that the
# Windows build cannot load, and passes when each gets status 1 and the one
# line that says what the file is.
function(expect_kind name bytes expected)
  file(WRITE "${SCRATCH}/${name}" "${bytes}")
  execute_process(COMMAND ${EMULATOR} ${MODRUN} info "${SCRATCH}/${name}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${name}: exit status ${status}, not 1\n${out}${err}")
  endif()
  # One line, which Wine's console may end with a carriage return.
  if(NOT err MATCHES "^[^\n]*\n$")
    message(FATAL_ERROR "${name}: not one line:\n${out}${err}")
  endif()
  string(REGEX REPLACE "\r?\n$" "" line "${err}")
  if(NOT line STREQUAL "modrun info: ${SCRATCH}/${name} is not a loadable library: ${expected}")
    message(FATAL_ERROR "${name}: not the one line expected:\n${out}${err}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${SCRATCH}")
string(ASCII 127 elf_magic)
string(ASCII 1 one)
# The first bytes of a 32-bit ELF file, which is all a loader reads of it.
expect_kind(linux.so "${elf_magic}ELF${one}${one}${one} and bytes to a header's size"
  "it is a Linux library; the Linux build, build/linux-i386/bin/modrun, runs it")
expect_kind(empty.dll "" "the file is empty")
