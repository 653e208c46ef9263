# Copies the data another build has written (textures, meshes, sounds, music, tables) into
# this build's program folder: FROM is that build's program folder, DST this one's, LIST the
# file naming each written file relative to the program folder. A file the other build has
# not written stops the build, naming it.
file(STRINGS ${LIST} files)
set(missing)
foreach(f ${files})
  if(NOT EXISTS ${FROM}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  list(LENGTH missing count)
  list(GET missing 0 first)
  message(FATAL_ERROR "KESTRUNE_DATA_FROM: ${FROM} lacks ${count} written data files, the first ${first}: build its data first (target kestrune_data)")
endif()
foreach(f ${files})
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  # Only what changed, so that a rebuild does not touch every file's date.
  file(COPY_FILE ${FROM}/${f} ${DST}/${f} ONLY_IF_DIFFERENT)
endforeach()
