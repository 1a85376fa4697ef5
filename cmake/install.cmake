# The icon, and installing the painter like other software: the program under
# libexec/, started by a launcher in bin/ from its data directory (it reads
# Cubes.dat from its working directory and takes no options), the block-set
# tool in bin/, a desktop entry and the block file's type, the icon and
# AppStream metadata for menus and software centres, the catalogs, the manual
# pages of both programs in English and in every language of po/LINGUAS
# (cmake/man_pages.cmake), the changelog and the copyright, and a Debian
# package of all of it.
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
set(WEB_ICONS ${ICON_DIR}/block-painter-192.png ${ICON_DIR}/block-painter-512.png)
add_custom_command(
  OUTPUT ${ICON_ICO} ${ICON_PNG} ${WEB_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
  COMMAND make-icon ${ICON_DIR}
  DEPENDS make-icon
  COMMENT "Drawing the icon"
  VERBATIM)
# The Windows installer's welcome and finish pages show the painter's own
# picture (packaging/windows/installer.nsi).
add_executable(make-installer-picture tools/make_installer_picture.cpp)
target_link_libraries(make-installer-picture PRIVATE icon)
set(INSTALLER_PICTURE ${ICON_DIR}/installer.bmp)
add_custom_command(
  OUTPUT ${INSTALLER_PICTURE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
  COMMAND make-installer-picture ${INSTALLER_PICTURE}
  DEPENDS make-installer-picture
  COMMENT "Drawing the installer's picture"
  VERBATIM)
add_custom_target(icon-files ALL DEPENDS ${ICON_ICO} ${ICON_PNG} ${WEB_ICONS} ${INSTALLER_PICTURE})

# The Windows program gets the icon compiled in: cmake/windows.cmake.

# --- Install layout ---
# Who answers for the package, in its control file and its copyright file.
set(PACKAGE_CONTACT "${PROJECT_CONTACT_NAME} <${PROJECT_CONTACT_EMAIL}>")
set(PAINTER_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/block-painter)
set(PAINTER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/block-painter)

# The launcher finds the others from its own place, so these paths hold
# for whatever prefix `cmake --install --prefix` or the package chooses.
file(RELATIVE_PATH LAUNCHER_TO_DATA
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PAINTER_DATA_DIR})
file(RELATIVE_PATH LAUNCHER_TO_PROGRAM
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PAINTER_PROGRAM_DIR}/block-painter)
file(RELATIVE_PATH LAUNCHER_TO_LOCALE ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LOCALEDIR})
file(RELATIVE_PATH LAUNCHER_TO_TOOL
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_BINDIR}/block-painter-blocks)
set(LAUNCHER ${CMAKE_BINARY_DIR}/launcher/block-painter)
configure_file(packaging/block-painter.in ${LAUNCHER} @ONLY)

install(TARGETS block-painter RUNTIME DESTINATION ${PAINTER_PROGRAM_DIR})
# The block-set tool is a command of its own, run from anywhere.
install(TARGETS block-painter-blocks RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The blocks as this build drew and packed them: the same bytes as the
# committed data/Cubes.dat (block_art_test.cpp, tools/arm/build.sh), made
# from the source like everything else installed.
install(FILES ${CMAKE_BINARY_DIR}/Cubes.dat DESTINATION ${PAINTER_DATA_DIR})
install(PROGRAMS ${LAUNCHER} DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry and the metainfo carry their own translations, from the
# catalogs (po/CMakeLists.txt), as menus and software centres read them.
set(DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/desktop/block-painter.desktop)
add_custom_command(OUTPUT ${DESKTOP_ENTRY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop
  COMMAND ${MSGFMT} --desktop --template=${CMAKE_SOURCE_DIR}/packaging/block-painter.desktop
          -d ${CMAKE_SOURCE_DIR}/po -o ${DESKTOP_ENTRY}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/block-painter.desktop ${CATALOG_PO_FILES}
          ${CMAKE_SOURCE_DIR}/po/LINGUAS
  COMMENT "Translating the desktop entry"
  VERBATIM)
install(FILES ${DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${CATALOG_LOCALE_DIR}/ DESTINATION ${CMAKE_INSTALL_LOCALEDIR})
# The block file's type, told by its first bytes, for the desktop entry's
# MimeType: file managers then offer the painter for block files. The
# package's triggers (shared-mime-info, desktop-file-utils) bring the
# system's databases up to date, so the package needs no scripts of its own.
# Its name in every language, a <comment xml:lang> each, from the catalogs.
set(MIME_PACKAGE ${CMAKE_BINARY_DIR}/mime/block-painter.xml)
add_custom_command(OUTPUT ${MIME_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mime
  COMMAND ${MSGFMT} --xml --template=${CMAKE_SOURCE_DIR}/packaging/block-painter.mime.xml
          -d ${CMAKE_SOURCE_DIR}/po -o ${MIME_PACKAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/block-painter.mime.xml ${CATALOG_PO_FILES}
          ${CMAKE_SOURCE_DIR}/po/LINGUAS
  COMMENT "Translating the block file's type"
  VERBATIM)
add_custom_target(translated-mime ALL DEPENDS ${MIME_PACKAGE})
install(FILES ${MIME_PACKAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The version is said once, in project() (CMakeLists.txt): the package takes
# it from there, the AppStream release and the manual pages are configured
# with it, and the changelog must open with it.
set(METAINFO_ID io.github.blockpainter.BlockPainter)
set(METAINFO_ENGLISH ${CMAKE_BINARY_DIR}/metainfo/english/${METAINFO_ID}.metainfo.xml)
configure_file(packaging/${METAINFO_ID}.metainfo.xml.in ${METAINFO_ENGLISH} @ONLY)
set(METAINFO ${CMAKE_BINARY_DIR}/metainfo/${METAINFO_ID}.metainfo.xml)
add_custom_command(OUTPUT ${METAINFO}
  COMMAND ${MSGFMT} --xml --template=${METAINFO_ENGLISH} -d ${CMAKE_SOURCE_DIR}/po -o ${METAINFO}
  DEPENDS ${METAINFO_ENGLISH} ${CATALOG_PO_FILES} ${CMAKE_SOURCE_DIR}/po/LINGUAS
  COMMENT "Translating the metainfo"
  VERBATIM)
add_custom_target(translated-entries ALL DEPENDS ${DESKTOP_ENTRY} ${METAINFO})
install(FILES ${METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- Manual pages, changelog and copyright ---
# Debian wants the manual pages and the changelog compressed, at the highest
# level and without a name or time stamp, so that a rebuild gives the same
# bytes.
set(MAN_PAGE ${CMAKE_BINARY_DIR}/man/block-painter.6)
set(TOOL_MAN_PAGE ${CMAKE_BINARY_DIR}/man/block-painter-blocks.6)
configure_file(packaging/block-painter.6.in ${MAN_PAGE} @ONLY)
configure_file(packaging/block-painter-blocks.6.in ${TOOL_MAN_PAGE} @ONLY)
set(MAN_PAGE_GZ ${CMAKE_BINARY_DIR}/doc/block-painter.6.gz)
set(TOOL_MAN_PAGE_GZ ${CMAKE_BINARY_DIR}/doc/block-painter-blocks.6.gz)
set(CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
find_program(GZIP_TOOL gzip REQUIRED)
function(add_gzipped plain compressed)
  string(REGEX REPLACE "\\.gz$" "" uncompressed ${compressed})
  get_filename_component(dir ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${uncompressed}
    COMMAND ${GZIP_TOOL} -9 -n -f ${uncompressed}
    DEPENDS ${plain}
    VERBATIM)
endfunction()
add_gzipped(${MAN_PAGE} ${MAN_PAGE_GZ})
add_gzipped(${TOOL_MAN_PAGE} ${TOOL_MAN_PAGE_GZ})
add_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog ${CHANGELOG_GZ})
include(cmake/man_pages.cmake) # the manual pages in the other languages

# The changelog is the one place the version is written by hand twice: its
# newest entry is the release being built.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT changelog_top MATCHES "^block-painter \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog does not open with version ${PROJECT_VERSION} "
    "(CMakeLists.txt's project()): \"${changelog_top}\"")
endif()
# Its entries are signed with the project's contact, as the package's
# control file names it.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_signers REGEX "^ -- ")
foreach(signer IN LISTS changelog_signers)
  if(NOT signer MATCHES "^ -- ${PROJECT_CONTACT_NAME} <${PROJECT_CONTACT_EMAIL}>  ")
    message(FATAL_ERROR "packaging/changelog is signed otherwise than with the project's contact "
      "(CMakeLists.txt): \"${signer}\"")
  endif()
endforeach()
add_custom_target(doc-files ALL
  DEPENDS ${MAN_PAGE_GZ} ${TOOL_MAN_PAGE_GZ} ${CHANGELOG_GZ} ${TRANSLATED_MAN_PAGES_GZ})

# The machine-readable copyright (DEP-5) carries the licence text of LICENSE,
# so that the two cannot drift apart: everything from its first paragraph on,
# with blank lines written as " ." and every line indented by one space.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright.in)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence_text)
string(FIND "${licence_text}" "Permission is hereby granted" licence_start)
if(licence_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence text")
endif()
string(SUBSTRING "${licence_text}" ${licence_start} -1 licence_text)
string(STRIP "${licence_text}" licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n" "\n " EXPAT_TEXT " ${licence_text}")
set(COPYRIGHT ${CMAKE_BINARY_DIR}/doc/copyright)
configure_file(packaging/copyright.in ${COPYRIGHT} @ONLY)

install(FILES ${MAN_PAGE_GZ} ${TOOL_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CHANGELOG_GZ} ${COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- Debian package: cpack -G DEB in the build directory ---
set(CPACK_PACKAGE_NAME block-painter)
set(CPACK_PACKAGE_VENDOR ${PROJECT_CONTACT_NAME})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drawing toy: stamp coloured cubes onto a picture")
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A small drawing toy for the keyboard. Move a block-shaped cursor over an\n"
  "800 x 600 picture with the arrow keys, pick one of eight shaded cubes with\n"
  "- and =, and stamp it with the space bar; the picture lasts until Esc\n"
  "quits. Nothing is saved.\n"
  ".\n"
  "block-painter-blocks makes a set of eight blocks from your own PNG or BMP\n"
  "pictures, and takes a set apart into pictures again.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A drawing toy with no goal, no score and no end but Esc: it belongs with the
# drawing programs, where Debian also puts those made for children, and so in
# the ordinary paths under /usr rather than /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Runtime dependencies, the Allegro 4 library among them, come from the
# libraries the programs are linked against, named for Debian 12 and the
# releases after it (cmake/deb_depends.cmake, at cpack time); xmessage, the
# dialog a failure shows in when the desktop entry started the painter
# (src/platform/linux/dialog.cpp), beside them.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/deb_depends.cmake)
set(CPACK_BLOCK_PAINTER_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_BLOCK_PAINTER_PROGRAMS ${CMAKE_BINARY_DIR}/block-painter ${CMAKE_BINARY_DIR}/block-painter-blocks)
# dpkg-shlibdeps knows only the build machine's packages: for another
# architecture tools/arm/build.sh runs it over the target's own packages
# and gives the result here. The architecture is the toolchain file's.
set(DEB_DEPENDS "" CACHE STRING
  "The package's Depends from the libraries' shlibs and symbols; empty: worked out here")
set(CPACK_BLOCK_PAINTER_DEB_DEPENDS "${DEB_DEPENDS}")
include(CPack)

if(BUILD_TESTING)
  # What is installed is what the build drew; it is what is committed.
  add_test(NAME install.blocks-as-committed COMMAND ${CMAKE_COMMAND} -E compare_files
    ${CMAKE_BINARY_DIR}/Cubes.dat ${CMAKE_SOURCE_DIR}/data/Cubes.dat)
  set_tests_properties(install.blocks-as-committed PROPERTIES LABELS install)
  add_subdirectory(tests/install)
endif()
