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

# The headers compile in chains: each header of a chain includes the one before it, so that
# everything the chain puts before a header would come into that header's own compile
# anyway, through its includes, ahead of its first line of code (a header's includes come
# first). Each header is thus checked as a file of its own would check it, and the standard
# library, parsed once per compiler run, is parsed about a third fewer times. A header starts
# a chain of its own unless one of the headers it includes ends a chain still open: the
# headers are taken lowest first (by the length of their longest chain of includes) and each
# joins the chain of the deepest such header.
set(check_dir ${CMAKE_BINARY_DIR}/header-check)
foreach(header ${check_headers})
  get_filename_component(dir ${header} DIRECTORY)
  file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(includes_${header})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" included "${line}")
    foreach(base ${dir} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
      if(EXISTS ${base}/${included} AND NOT IS_DIRECTORY ${base}/${included})
        cmake_path(SET path NORMALIZE ${base}/${included})
        if(path IN_LIST check_headers)
          list(APPEND includes_${header} ${path})
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  set(depth_${header} 0)
endforeach()
# The depth of a header: 1 + the greatest depth of the headers it includes.
set(changed ON)
list(LENGTH check_headers rounds)
while(changed)
  set(changed OFF)
  math(EXPR rounds "${rounds} - 1")
  if(rounds LESS 0)
    message(FATAL_ERROR "The headers include each other in a circle")
  endif()
  foreach(header ${check_headers})
    foreach(included ${includes_${header}})
      math(EXPR deeper "${depth_${included}} + 1")
      if(deeper GREATER depth_${header})
        set(depth_${header} ${deeper})
        set(changed ON)
      endif()
    endforeach()
  endforeach()
endwhile()
set(ordered)
set(level 0)
list(LENGTH check_headers left)
while(left GREATER 0)
  foreach(header ${check_headers})
    if(depth_${header} EQUAL level)
      list(APPEND ordered ${header})
      math(EXPR left "${left} - 1")
    endif()
  endforeach()
  math(EXPR level "${level} + 1")
endwhile()
set(chain_ends)
foreach(header ${ordered})
  set(best "")
  foreach(included ${includes_${header}})
    if(included IN_LIST chain_ends AND (NOT best OR depth_${included} GREATER depth_${best}))
      set(best ${included})
    endif()
  endforeach()
  if(best)
    list(REMOVE_ITEM chain_ends ${best})
    set(chain_${header} ${chain_${best}} ${header})
  else()
    set(chain_${header} ${header})
  endif()
  list(APPEND chain_ends ${header})
endforeach()

set(check_sources)
foreach(header ${chain_ends})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${header})
  string(REGEX REPLACE "[/.]" "_" stem ${rel})
  set(source ${check_dir}/${stem}.cpp)
  set(content "")
  foreach(member ${chain_${header}})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${member})
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  # Written only when it changes, so that a new configure run rebuilds nothing.
  file(CONFIGURE OUTPUT ${source} CONTENT "${content}")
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
