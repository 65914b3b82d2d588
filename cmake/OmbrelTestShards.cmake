# Run after a test executable is linked (cmake -P): lists its test cases and writes the CTest file that
# runs them as a few processes of at most CASES cases each, instead of one process per case. Starting a
# sanitized process costs more than most cases, and a failing case still names itself in the output.
#
# Input: EXE, RUNNER (ombrel_test_shard.sh), NAME, LABELS, ENVIRONMENT (";" written as "|"), WORKDIR,
# CASES, TIMEOUT, OUT, COST (empty: CTest's own timings alone order the entries), GROUPS (empty, or
# "group/label/file.cpp,file.cpp|..." for a program of several labels: each group's cases, found by the
# file that defines them, get entries of their own named after the group, with its label).
cmake_policy(VERSION 3.25)
set(env_list "${ENVIRONMENT}")
string(REPLACE "|" ";" env_list "${env_list}")

set(json_listing "")
set(json_option "")
if(NOT "${GROUPS}" STREQUAL "")
  set(json_listing "${OUT}.listing.json")
  set(json_option "--gtest_output=json:${json_listing}")
endif()

# Listed with scripts/test's sanitizer option: a global that two of the program's modules define, alike or
# not, fails the listing, so the link that made the second copy fails. The leak checker's scan at exit is
# a fifth of a listing's processor time and finds nothing there: the entries themselves run with it.
set(ENV{ASAN_OPTIONS} "detect_odr_violation=2:detect_leaks=0")
execute_process(COMMAND "${EXE}" --gtest_list_tests ${json_option}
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

set(text "")

# Entries named `prefix`.NofM for `entry_cases`, at most CASES cases each, with `entry_labels`.
function(add_entries prefix entry_labels entry_cases)
  list(LENGTH entry_cases count)
  math(EXPR shards "(${count} + ${CASES} - 1) / ${CASES}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  # Round robin: a suite's cases are listed together and are often alike in cost, so they spread out.
  foreach(shard RANGE 1 ${shards})
    set(filter_${shard} "")
  endforeach()
  set(index 0)
  foreach(case IN LISTS entry_cases)
    math(EXPR shard "${index} % ${shards} + 1")
    string(APPEND filter_${shard} ":${case}")
    math(EXPR index "${index} + 1")
  endforeach()
  foreach(shard RANGE 1 ${shards})
    set(test "${prefix}.${shard}of${shards}")
    string(SUBSTRING "${filter_${shard}}" 1 -1 filter)
    if(count EQUAL 0)
      set(filter "*")
    endif()
    string(APPEND text "add_test([=[${test}]=] [=[${RUNNER}]=] [=[${EXE}]=] [=[${filter}]=])\n")
    string(APPEND text "set_tests_properties([=[${test}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=]")
    if(NOT entry_labels STREQUAL "")
      string(APPEND text " LABELS [=[${entry_labels}]=]")
    endif()
    if(env_list)
      string(APPEND text " ENVIRONMENT [=[${env_list}]=]")
    endif()
    if(NOT "${COST}" STREQUAL "")
      string(APPEND text " COST ${COST}")
    endif()
    string(APPEND text ")\n")
  endforeach()
  set(text "${text}" PARENT_SCOPE)
endfunction()

if(json_listing STREQUAL "")
  add_entries("${NAME}" "${LABELS}" "${cases}")
else()
  # The file each case is defined in, by its name alone (a unit includes the files by their path). The
  # listing's lines in order: a suite's name (six spaces in), then each case's name and file (ten). Read
  # line by line: CMake's JSON reader parses the whole text again for each value it is asked for, which
  # took seconds for a program of a thousand cases.
  file(STRINGS "${json_listing}" json_lines REGEX "^(      |          )\"(name|file)\": ")
  file(REMOVE "${json_listing}")
  set(suite "")
  set(case "")
  foreach(line IN LISTS json_lines)
    # JSON writes each "/" as "\/".
    string(REPLACE "\\/" "/" line "${line}")
    if(line MATCHES "^      \"name\": \"(.*)\",?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^          \"name\": \"(.*)\",?$")
      set(case "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^          \"file\": \"(.*)\",?$")
      set(file "${CMAKE_MATCH_1}")
      cmake_path(GET file FILENAME file)
      set("file_of_${suite}.${case}" "${file}")
    endif()
  endforeach()
  string(REPLACE "|" ";" groups "${GROUPS}")
  set(placed "")
  foreach(group IN LISTS groups)
    if(group STREQUAL "")
      continue()
    endif()
    string(REPLACE "/" ";" parts "${group}")
    list(GET parts 0 group_name)
    list(GET parts 1 group_label)
    list(GET parts 2 group_files)
    string(REPLACE "," ";" group_files "${group_files}")
    set(group_cases "")
    foreach(case IN LISTS cases)
      if("${file_of_${case}}" IN_LIST group_files)
        list(APPEND group_cases "${case}")
        list(APPEND placed "${case}")
      endif()
    endforeach()
    add_entries("${group_name}" "${group_label}" "${group_cases}")
  endforeach()
  # A case of a file that no group names would run nowhere, and one of a file two groups name twice.
  set(unplaced "${cases}")
  if(placed)
    list(REMOVE_ITEM unplaced ${placed})
  endif()
  list(LENGTH cases count)
  list(LENGTH placed placed_count)
  if(unplaced OR NOT placed_count EQUAL count)
    file(REMOVE "${OUT}")
    set(where "")
    foreach(case IN LISTS unplaced)
      string(APPEND where "\n  ${case} (${file_of_${case}})")
    endforeach()
    message(FATAL_ERROR "The cases of ${EXE} are not each in one group (${placed_count} placed of ${count}):${where}")
  endif()
endif()
file(WRITE "${OUT}" "${text}")
