# The Windows release, cross-built with MinGW-w64 by tools/windows/build.sh:
# the painter and block-painter-blocks with the icon compiled in, linked
# statically (Allegro, libintl, libpng and zlib included) so that they need
# only the DLLs every Windows has, and a ZIP of them with Cubes.dat, a
# README, the licence and the languages' catalogs (`cpack` in the build
# directory). tools/windows/build.sh makes the installer from the ZIP's files.
#
# Programs that make data (the block art, the icon) must run where the build
# runs, so they come from a native build: the icon as BLOCK_PAINTER_ICON,
# Cubes.dat as stored in data/.
set(BLOCK_PAINTER_ICON "" CACHE FILEPATH
  "block-painter.ico (32x32, 256 colours) as a native build draws it")
if(NOT EXISTS "${BLOCK_PAINTER_ICON}")
  message(FATAL_ERROR "BLOCK_PAINTER_ICON must name the icon a native build made "
    "(build/icon/block-painter.ico); tools/windows/build.sh passes it")
endif()

enable_language(RC)
set(ICON_ICO ${BLOCK_PAINTER_ICON})
set(ICON_RC ${CMAKE_BINARY_DIR}/block-painter.rc)
configure_file(packaging/block-painter.rc.in ${ICON_RC} @ONLY)
target_sources(block-painter PRIVATE ${ICON_RC})
# The tool too: pictures are dropped onto it in Explorer.
target_sources(block-painter-blocks PRIVATE ${ICON_RC})
set_source_files_properties(${ICON_RC} PROPERTIES OBJECT_DEPENDS ${ICON_ICO})

# The painter is a window program (no console opens with it). The tool is a
# console program, so that a console waits for it and sees its lines and
# exit code; started from Explorer, it lets go of the console Windows made
# for it (src/platform/windows/processes.cpp). The C and C++ runtimes are
# linked in.
set_target_properties(block-painter PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(block-painter PRIVATE -static)
target_link_options(block-painter-blocks PRIVATE -static)
# The wide-character command line (CommandLineToArgvW).
target_link_libraries(painter PUBLIC shell32)
# GNU libintl, static, as tools/windows/build.sh builds it from Debian's
# gettext (build-windows/gettext, through CMAKE_FIND_ROOT_PATH): the
# catalogs read as glibc reads them on Linux.
find_path(INTL_INCLUDE_DIR libintl.h REQUIRED)
find_library(INTL_LIBRARY NAMES libintl.a intl REQUIRED)
target_include_directories(painter PUBLIC ${INTL_INCLUDE_DIR})
target_link_libraries(painter PUBLIC ${INTL_LIBRARY})

# --- The ZIP: one folder holding all five ---
install(TARGETS block-painter block-painter-blocks RUNTIME DESTINATION .)
# The README names the version project() gives (CMakeLists.txt).
set(WINDOWS_README ${CMAKE_BINARY_DIR}/README.txt)
configure_file(packaging/windows/README.txt.in ${WINDOWS_README} @ONLY)
install(FILES data/Cubes.dat ${WINDOWS_README} DESTINATION .)
# With the ending Windows opens it by.
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
# The catalogs, where the programs look for them (src/platform/windows/
# words.cpp): locale/LANG/LC_MESSAGES/block-painter.mo beside them.
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale DESTINATION . FILES_MATCHING PATTERN "*.mo")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME block-painter)
set(CPACK_PACKAGE_VENDOR "block-painter developers")
set(CPACK_PACKAGE_FILE_NAME block-painter-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
