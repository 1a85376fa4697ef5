# The icon, and installing the painter like other software: the program under
# libexec/, started by a launcher in bin/ from its data directory (it reads
# Cubes.dat from its working directory and takes no options), a desktop entry
# and the icon for menus, and a Debian package of all of it.
include(GNUInstallDirs)
find_package(PNG REQUIRED)

# --- The icon: a pile of cubes drawn from the block art ---
add_library(icon STATIC tools/icon.cpp)
target_include_directories(icon PUBLIC tools)
target_link_libraries(icon PUBLIC block_art PNG::PNG)
add_executable(make-icon tools/make_icon.cpp)
target_link_libraries(make-icon PRIVATE icon)

set(ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(ICON_ICO ${ICON_DIR}/block-painter.ico)
set(ICON_PNG ${ICON_DIR}/block-painter.png)
add_custom_command(
  OUTPUT ${ICON_ICO} ${ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
  COMMAND make-icon ${ICON_DIR}
  DEPENDS make-icon
  COMMENT "Drawing the icon"
  VERBATIM)
add_custom_target(icon-files ALL DEPENDS ${ICON_ICO} ${ICON_PNG})

if(WIN32)
  enable_language(RC)
  set(ICON_RC ${CMAKE_BINARY_DIR}/block-painter.rc)
  configure_file(packaging/block-painter.rc.in ${ICON_RC} @ONLY)
  target_sources(block-painter PRIVATE ${ICON_RC})
  set_source_files_properties(${ICON_RC} PROPERTIES OBJECT_DEPENDS ${ICON_ICO})
  add_dependencies(block-painter icon-files)
endif()

# --- Install layout ---
set(PAINTER_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/block-painter)
set(PAINTER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/block-painter)

# The launcher finds the other two from its own place, so these paths hold
# for whatever prefix `cmake --install --prefix` or the package chooses.
file(RELATIVE_PATH LAUNCHER_TO_DATA
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PAINTER_DATA_DIR})
file(RELATIVE_PATH LAUNCHER_TO_PROGRAM
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PAINTER_PROGRAM_DIR}/block-painter)
set(LAUNCHER ${CMAKE_BINARY_DIR}/launcher/block-painter)
configure_file(packaging/block-painter.in ${LAUNCHER} @ONLY)

install(TARGETS block-painter RUNTIME DESTINATION ${PAINTER_PROGRAM_DIR})
install(FILES data/Cubes.dat DESTINATION ${PAINTER_DATA_DIR})
install(PROGRAMS ${LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/block-painter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

# --- Debian package: cpack -G DEB in the build directory ---
set(CPACK_PACKAGE_NAME block-painter)
set(CPACK_PACKAGE_VENDOR "block-painter developers")
set(CPACK_PACKAGE_CONTACT "block-painter developers <block-painter@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drawing toy: stamp coloured cubes onto a picture")
set(CPACK_PACKAGE_DESCRIPTION
  "Move a block-shaped cursor over an 800 x 600 picture with the arrow keys, pick one of eight cubes with - and =, and stamp it with the space bar. Esc quits.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Runtime dependencies, the Allegro 4 library among them, come from the
# libraries the program is linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(BUILD_TESTING)
  add_subdirectory(tests/install)
endif()
