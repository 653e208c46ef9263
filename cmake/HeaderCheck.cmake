# Every header compiles on its own: for each header of the code folders, of the data tools and
# (with the tests) of the tests, a source file that includes nothing but that header, compiled
# as part of the build (target header_check, in "all"). A header that uses a name it neither
# declares nor includes then fails the build, at that header's own file, instead of compiling
# only because a unity batch or an including file brought the name in first. The files compile
# without optimising or debug information, each on its own (never in a batch), and ccache
# keeps them between builds: only a changed header and those that include it compile again.
# The sanitizer, thread-sanitizer and fuzz builds leave it out (the normal build checks the
# same headers).
option(KESTRUNE_HEADER_CHECK "Compile every header on its own as part of the build" ON)
if(NOT KESTRUNE_HEADER_CHECK OR KESTRUNE_SANITIZE OR KESTRUNE_TSAN OR KESTRUNE_FUZZ)
  return()
endif()

set(header_globs)
foreach(dir ${KESTRUNE_FOLDERS})
  list(APPEND header_globs ${CMAKE_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB check_headers CONFIGURE_DEPENDS ${header_globs})
file(GLOB_RECURSE tool_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.h)
list(APPEND check_headers ${tool_headers})
if(KESTRUNE_TESTS)
  file(GLOB_RECURSE test_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.h)
  # The fuzz programs' helpers build only with clang's fuzzer runtime.
  list(FILTER test_headers EXCLUDE REGEX "/tests/fuzz/")
  list(APPEND check_headers ${test_headers})
endif()
list(SORT check_headers)

set(check_dir ${CMAKE_BINARY_DIR}/header-check)
set(check_sources)
foreach(header ${check_headers})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${header})
  string(REGEX REPLACE "[/.]" "_" stem ${rel})
  set(source ${check_dir}/${stem}.cpp)
  # Written only when it changes, so that a new configure run rebuilds nothing.
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${rel}\"\n")
  list(APPEND check_sources ${source})
endforeach()

add_library(header_check OBJECT ${check_sources})
# The game's include root, the tests' (their helpers are included as "support/..." and a test
# folder's fixtures as "<folder>/..."), SDL, OpenGL and the test framework.
target_include_directories(header_check PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(header_check PRIVATE SDL2::SDL2 OpenGL::GL)
if(KESTRUNE_TESTS)
  find_package(GTest REQUIRED)
  target_link_libraries(header_check PRIVATE GTest::gtest)
endif()
set_target_properties(header_check PROPERTIES UNITY_BUILD OFF)
# The flags of the configuration come first on the command line: these later ones win.
target_compile_options(header_check PRIVATE -O0 -g0)
