# Script of kestrune_discover_suites (cmake/GTestSuites.cmake): lists the suites of the test
# program PROGRAM and writes the CTest tests that run them to OUT.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" long_suites "${LONG_SUITES}")
execute_process(
  COMMAND ${emulator} "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# Suite lines start at the line's start ("Suite." or "Prefix/Suite.", then perhaps a comment
# on the type parameter); test lines are indented. The parameter comments may hold any
# character, so the list is read line by line without them.
string(REGEX REPLACE "[;\\[\\]]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)")
    math(EXPR count_${suite} "${count_${suite}} + 1")
    list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no tests:\n${listing}")
endif()

# The command: env with the skip status and the emulator's environment, each entry in brackets.
list(POP_FRONT emulator first)
if(first AND NOT first STREQUAL "env")
  list(PREPEND emulator "${first}")
endif()
set(command "env KESTRUNE_TEST_SKIP_STATUS=77")
foreach(entry IN LISTS emulator)
  string(APPEND command " [==[${entry}]==]")
endforeach()
string(APPEND command " [==[${PROGRAM}]==]")

set(text "# Written by cmake/GTestSuitesList.cmake after each link of ${NAME}.\n")
# A long suite gives a test per test of it (its tests run side by side), started first.
function(add_one test filter cost)
  string(APPEND text
    "add_test([==[${test}]==] ${command} [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] SKIP_RETURN_CODE 77 COST ${cost})\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()
foreach(suite IN LISTS suites)
  if(suite IN_LIST long_suites)
    foreach(test IN LISTS tests_${suite})
      add_one("${NAME}:${suite}.${test}" "${suite}.${test}" 1000)
    endforeach()
  else()
    add_one("${NAME}:${suite}" "${suite}.*" ${count_${suite}})
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
