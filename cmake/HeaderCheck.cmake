# Every header compiles on its own: for each header of the code folders, of the data tools and
# (with the tests) of the tests, a source file that includes nothing but that header, checked
# as part of the build (target header_check, in "all"). A header that uses a name it neither
# declares nor includes then fails the build, at that header's own file, instead of compiling
# only because a unity batch or an including file brought the name in first. Each file is
# checked on its own (never in a batch). The sanitizer, thread-sanitizer and fuzz builds leave
# it out (the normal build checks the same headers).
#
# Where clang is installed it checks the files (syntax and meaning, no code written), each
# after a precompiled header of the standard headers nearly every file reads, which clang
# loads quickly: the check then takes about half the time. The standard headers are the
# only thing a checked header finds without including it; every header of the project must
# still bring its own. Without clang the build's own compiler compiles each file, unoptimised
# and without debug information, and ccache keeps them between builds.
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

# The game's include root, the tests' (their helpers are included as "support/..." and a test
# folder's fixtures as "<folder>/..."), SDL, OpenGL and the test framework.
set(check_libraries SDL2::SDL2 OpenGL::GL)
if(KESTRUNE_TESTS)
  find_package(GTest REQUIRED)
  list(APPEND check_libraries GTest::gtest)
endif()

find_program(KESTRUNE_CLANGXX NAMES clang++)
option(KESTRUNE_HEADER_CHECK_CLANG "Check the headers with clang and a precompiled standard library where clang is installed" ON)
if(NOT KESTRUNE_HEADER_CHECK_CLANG OR NOT KESTRUNE_CLANGXX)
  add_library(header_check OBJECT ${check_sources})
  target_include_directories(header_check PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(header_check PRIVATE ${check_libraries})
  set_target_properties(header_check PROPERTIES UNITY_BUILD OFF)
  # The flags of the configuration come first on the command line: these later ones win.
  target_compile_options(header_check PRIVATE -O0 -g0)
  return()
endif()

# The flags of the check: the language level, the warnings, and the include folders,
# definitions and options the libraries hand their users (the compiler's own folders left
# out: named again they would change the order in which the standard headers find theirs).
set(check_flags -std=c++20 -Wall -Wextra -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/tests)
foreach(library ${check_libraries})
  get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir ${dirs})
    if(dir AND NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      list(APPEND check_flags -isystem ${dir})
    endif()
  endforeach()
  get_target_property(definitions ${library} INTERFACE_COMPILE_DEFINITIONS)
  foreach(definition ${definitions})
    if(definition)
      list(APPEND check_flags -D${definition})
    endif()
  endforeach()
  get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
  foreach(option ${options})
    if(option)
      list(APPEND check_flags ${option})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES check_flags)

# The precompiled standard headers (the same set the game's libraries precompile).
set(check_std ${check_dir}/standard.h)
file(CONFIGURE OUTPUT ${check_std} CONTENT [[
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
]])
set(check_pch ${check_dir}/standard.h.pch)
add_custom_command(OUTPUT ${check_pch}
  COMMAND ${KESTRUNE_CLANGXX} ${check_flags} -x c++-header ${check_std} -o ${check_pch}
    -MD -MF ${check_pch}.d -MT ${check_pch}
  DEPENDS ${check_std}
  DEPFILE ${check_pch}.d
  COMMENT "Precompiling the standard headers for the header check"
  VERBATIM)

# One check a header: a stamp file written when it passes.
set(check_stamps)
foreach(source ${check_sources})
  get_filename_component(stem ${source} NAME_WE)
  set(stamp ${check_dir}/${stem}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${KESTRUNE_CLANGXX} ${check_flags} -include-pch ${check_pch} -fsyntax-only
      -MD -MF ${stamp}.d -MT ${stamp} ${source}
    COMMAND touch ${stamp}
    DEPENDS ${source} ${check_pch}
    DEPFILE ${stamp}.d
    COMMENT "Checking ${stem} on its own"
    VERBATIM)
  list(APPEND check_stamps ${stamp})
endforeach()
add_custom_target(header_check ALL DEPENDS ${check_stamps})
