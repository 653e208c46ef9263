# CTest tests of a GoogleTest program, one per test suite: the suite's tests run in one process
# (`<program> --gtest_filter=<suite>.*`). Most tests take less time than the start of a test
# process (the game's libraries, SDL and the OpenGL driver loaded, the data folder found), so a
# process per suite instead of one per test takes about half the test time. A suite whose tests
# were all skipped (the material they need is missing) reports as skipped.
#
# kestrune_discover_suites(<target> WORKING_DIRECTORY <dir> [LONG_SUITES <suite>...])
#   The suites are listed after each link of the target. Each test of a LONG_SUITE gets a ctest
#   test of its own, and a parallel ctest that has no timings of an earlier run yet starts
#   them first (after them, the suites with the most tests).
function(kestrune_discover_suites target)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "LONG_SUITES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  # Lists travel to the listing script with "|" between their entries.
  string(REPLACE ";" "|" emulator "${emulator}")
  string(REPLACE ";" "|" long "${arg_LONG_SUITES}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_tests.cmake"
    COMMAND "${CMAKE_COMMAND}"
      "-DPROGRAM=$<TARGET_FILE:${target}>"
      "-DNAME=${target}"
      "-DEMULATOR=${emulator}"
      "-DWORKING_DIRECTORY=${arg_WORKING_DIRECTORY}"
      "-DLONG_SUITES=${long}"
      "-DOUT=${base}_tests.cmake"
      -P "${CMAKE_SOURCE_DIR}/cmake/GTestSuitesList.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
