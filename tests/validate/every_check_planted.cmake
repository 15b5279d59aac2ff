# Passes when every check of TABLE has a planted fault, or says with
# `unplanted` why no module fails it alone, and when each check's example
# line matches the `match` of its first planted fault. The planted tests
# hold each module's line to its `match`; here the examples are held on
# every build, also where an `on=` leaves that first fault out.
include(${CHECK_TABLE_CMAKE})
se_read_check_table(${TABLE})
set(problems "")
set(unplanted 0)
math(EXPR last_check "${CHECK_COUNT} - 1")
foreach(i RANGE ${last_check})
  if(NOT CHECK_${i}_UNPLANTED STREQUAL "")
    math(EXPR unplanted "${unplanted} + 1")
  elseif(CHECK_${i}_PLANTED EQUAL 0)
    string(APPEND problems "\n  \"${CHECK_${i}_NAME}\" has no planted fault and no `unplanted` reason")
  endif()
endforeach()
math(EXPR last_planted "${PLANTED_COUNT} - 1")
foreach(i RANGE ${last_planted})
  set(check ${PLANTED_${i}_CHECK})
  if(PLANTED_${i}_EXAMPLE AND NOT CHECK_${check}_FAILS MATCHES "^${PLANTED_${i}_MATCH}")
    string(APPEND problems "\n  \"${CHECK_${check}_NAME}\": its example \"${CHECK_${check}_FAILS}\""
      " is not what ${PLANTED_${i}_MODULE} ${PLANTED_${i}_FAULT} prints (\"${PLANTED_${i}_MATCH}\")")
  endif()
endforeach()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${TABLE}:${problems}")
endif()
message("${CHECK_COUNT} checks: ${PLANTED_COUNT} planted faults, every example held; "
  "${unplanted} checks that no module fails alone")
