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
set(KESTRUNE_UNITY_TEST_BATCH 8 CACHE STRING "Sources per batch of a test program's unity build")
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

# The game's libraries call each other both ways (the engine reaches the game application,
# the script engine the tactical scene), so they link as one group.
function(kestrune_link_game target)
  set(libs)
  foreach(lib ${KESTRUNE_LIBS})
    list(APPEND libs ${lib})
  endforeach()
  list(JOIN libs "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()
