# cmake --install: the program in libexec/kestrune/, its data in share/kestrune/, a launcher
# in bin/ that starts the one on the other, the desktop file and the icon.
include(GNUInstallDirs)

set(KESTRUNE_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kestrune)
set(KESTRUNE_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kestrune)

install(TARGETS kestrune RUNTIME DESTINATION ${KESTRUNE_INSTALL_PROGRAM_DIR})

# The staged data tree of the program folder, without the program, the data tools and what a
# run of the build's own copy may have left there.
install(DIRECTORY ${KESTRUNE_BIN_DIR}/ DESTINATION ${KESTRUNE_INSTALL_DATA_DIR}
  REGEX "^${KESTRUNE_BIN_DIR}/(kestrune|kestrune_[^/]*|texwrite|mshwrite|iconbmp|artgen)$" EXCLUDE
  REGEX "^${KESTRUNE_BIN_DIR}/(save|screenshots|movies)$" EXCLUDE
  REGEX "^${KESTRUNE_BIN_DIR}/settings\\.cfg$" EXCLUDE
  REGEX "\\.tmp$" EXCLUDE)

# The launcher: paths from bin/ to the program and the data, relative, so that the whole
# installation may be moved.
file(RELATIVE_PATH KESTRUNE_LAUNCHER_PROGRAM /${CMAKE_INSTALL_BINDIR} /${KESTRUNE_INSTALL_PROGRAM_DIR}/kestrune)
file(RELATIVE_PATH KESTRUNE_LAUNCHER_DATA /${CMAKE_INSTALL_BINDIR} /${KESTRUNE_INSTALL_DATA_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/kestrune-launcher.sh.in ${CMAKE_BINARY_DIR}/launcher/kestrune @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/kestrune DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/cmake/kestrune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/kestrune.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
