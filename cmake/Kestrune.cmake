# Build helpers shared by every folder of the project.

# One static library per code folder: every .cpp below the folder except main.cpp.
function(kestrune_library name folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A folder whose classes have not been written yet still gives a library, so that
    # the link line never changes shape as the game grows.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no sources yet\n")
    endif()
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  kestrune_precompile(${name})
  kestrune_unity(${name} ${KESTRUNE_UNITY_LIBRARY_BATCH})
endfunction()

# Unity builds: the sources of a target compile in batches, one compiler run a batch, so that
# the headers they share are read once a batch instead of once a file (the game's libraries
# compile in about a third of the time). File-local helpers of one folder therefore need
# names of their own. Turn it off to compile file by file (a quicker rebuild of one file
# while working on it, or to check that every file includes what it uses).
option(KESTRUNE_UNITY "Compile the sources of each library and test program in batches" ON)
set(KESTRUNE_UNITY_LIBRARY_BATCH 16 CACHE STRING "Sources per batch of a game library's unity build")
set(KESTRUNE_UNITY_TEST_BATCH 16 CACHE STRING "Sources per batch of a test program's unity build")
function(kestrune_unity name batch)
  if(KESTRUNE_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# The standard headers nearly every source file reads, compiled once per target instead of
# once per file. Clang reads its precompiled header quickly and a build with it takes about a
# quarter less time (the sanitizer build of CI); GCC's is large enough that mapping it into every
# compile costs about what it saves, so it is off by default there.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(kestrune_pch_default ON)
else()
  set(kestrune_pch_default OFF)
endif()
option(KESTRUNE_PCH "Precompile the common standard headers" ${kestrune_pch_default})
function(kestrune_precompile name)
  if(KESTRUNE_PCH)
    target_precompile_headers(${name} PRIVATE
      <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <memory> <string> <vector> ${ARGN})
  endif()
endfunction()

# The game's code folders, lowest first (README: Layers). Each folder's library links only
# the libraries below it, and a program links the highest library it uses, which brings
# every one below it. The library of _game/ is "game".
set(KESTRUNE_FOLDERS platform engine script effects gui strategy tactics ai screens scriptlib _game)

# Links a program that is no folder's own (a benchmark, a fuzz program) to the highest of the
# game's folders that its sources include, directly or through the headers beside them and
# those of tests/. A change to those files runs CMake again, so that the link follows the
# includes.
function(kestrune_link_included target)
  set(pending ${ARGN})
  set(seen)
  set(highest -1)
  while(pending)
    list(POP_FRONT pending file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${file})
    get_filename_component(dir ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]*" first "${header}")
      list(FIND KESTRUNE_FOLDERS "${first}" rank)
      if(rank GREATER highest)
        set(highest ${rank})
      elseif(rank EQUAL -1)
        foreach(base ${dir} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
          if(EXISTS ${base}/${header} AND NOT IS_DIRECTORY ${base}/${header})
            list(APPEND pending ${base}/${header})
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seen})
  if(highest GREATER -1)
    list(GET KESTRUNE_FOLDERS ${highest} folder)
    string(REGEX REPLACE "^_" "" library ${folder})
    target_link_libraries(${target} PRIVATE ${library})
  endif()
endfunction()
