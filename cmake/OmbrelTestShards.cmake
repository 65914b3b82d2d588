# Run after a test executable is linked (cmake -P): lists its test cases and writes the CTest file that
# runs them as a few processes of at most CASES cases each, instead of one process per case. Starting a
# sanitized process costs more than most cases, and a failing case still names itself in the output.
#
# Input: EXE, RUNNER (ombrel_test_shard.sh), NAME, LABELS, ENVIRONMENT (";" written as "|"), WORKDIR,
# CASES, TIMEOUT, OUT, COST (empty: CTest's own timings alone order the entries).
set(env_list "${ENVIRONMENT}")
string(REPLACE "|" ";" env_list "${env_list}")

# Listed with scripts/test's sanitizer option: a global that two of the program's modules define, alike or
# not, fails the listing, so the link that made the second copy fails.
set(ENV{ASAN_OPTIONS} "detect_odr_violation=2")
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  TIMEOUT ${TIMEOUT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite." lines, then "  Case" lines; parameterised ones carry a "  # GetParam() = ..." comment.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(cases "")
set(suite "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ ")
    if(suite STREQUAL "" OR name MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    list(APPEND cases "${suite}${name}")
  else()
    set(suite "${name}")
  endif()
endforeach()

list(LENGTH cases count)
math(EXPR shards "(${count} + ${CASES} - 1) / ${CASES}")
if(shards LESS 1)
  set(shards 1)
endif()

# Round robin: a suite's cases are listed together and are often alike in cost, so they spread out.
foreach(shard RANGE 1 ${shards})
  set(filter_${shard} "")
endforeach()
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR shard "${index} % ${shards} + 1")
  string(APPEND filter_${shard} ":${case}")
  math(EXPR index "${index} + 1")
endforeach()

set(text "")
foreach(shard RANGE 1 ${shards})
  set(test "${NAME}.${shard}of${shards}")
  string(SUBSTRING "${filter_${shard}}" 1 -1 filter)
  if(count EQUAL 0)
    set(filter "*")
  endif()
  string(APPEND text "add_test([=[${test}]=] [=[${RUNNER}]=] [=[${EXE}]=] [=[${filter}]=])\n")
  string(APPEND text "set_tests_properties([=[${test}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=]")
  if(NOT LABELS STREQUAL "")
    string(APPEND text " LABELS [=[${LABELS}]=]")
  endif()
  if(env_list)
    string(APPEND text " ENVIRONMENT [=[${env_list}]=]")
  endif()
  if(NOT "${COST}" STREQUAL "")
    string(APPEND text " COST ${COST}")
  endif()
  string(APPEND text ")\n")
endforeach()
file(WRITE "${OUT}" "${text}")
