# Copies the authored data tree into the program folder. Sources that only the data tools
# read (pictures, mesh sources), the build files and the repository's dot files stay behind. LIST names the file that
# receives the staged files' paths (for the list of the data files, datafiles.txt).
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
set(staged "")
foreach(f ${files})
  # Names starting with "." (.gitattributes) are the repository's: the game never sees them.
  if(f MATCHES "(^|/)CMakeLists\\.txt$" OR f MATCHES "\\.(png|obj|mtl|src)$" OR f MATCHES "(^|/)sources/"
     OR f MATCHES "(^|/)\\.")
    continue()
  endif()
  string(APPEND staged "${f}\n")
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  # Only copy what changed, so that a rebuild does not touch every file's date.
  file(COPY_FILE ${SRC}/${f} ${DST}/${f} ONLY_IF_DIFFERENT)
endforeach()
if(LIST)
  # Rewritten only when it changes, so that the list of the data is not made again for nothing.
  file(WRITE ${LIST}.new "${staged}")
  file(COPY_FILE ${LIST}.new ${LIST} ONLY_IF_DIFFERENT)
  file(REMOVE ${LIST}.new)
endif()
