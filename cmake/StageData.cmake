# Copies the authored data tree into the program folder. Sources that only the data tools
# read (pictures, mesh sources) and the build files stay behind.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  if(f MATCHES "(^|/)CMakeLists\\.txt$" OR f MATCHES "\\.(png|obj|mtl|src)$" OR f MATCHES "(^|/)sources/")
    continue()
  endif()
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  # Only copy what changed, so that a rebuild does not touch every file's date.
  file(COPY_FILE ${SRC}/${f} ${DST}/${f} ONLY_IF_DIFFERENT)
endforeach()
