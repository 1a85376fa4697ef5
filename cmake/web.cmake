# The painter for the web, built with emscripten by tools/web/build.sh
# (docs/web.md): build-web/painter/page/ holds the page as it is served,
#
#   index.html, page.css, page.js    the page around the painter's picture
#   block-painter.js, .wasm          the painter, Cubes.dat and the catalogs
#                                    inside (--embed-file: the same bytes on
#                                    every build, which --preload-file's
#                                    random package id would not give)
#   manifest.webmanifest, icon.png   to install it as an app
#   service-worker.js                to play offline once opened
#
# The program's loop never waits: the library yields to the browser inside
# each copy to the screen (ASYNCIFY). The painter catches std::bad_alloc,
# which takes exceptions at compile and at link. EXIT_RUNTIME: the library's
# exit handler runs at exit() and the page learns the exit code.
target_compile_options(painter PUBLIC -fexceptions)

# The catalogs, with the program's own lines alone (those of src/; the
# manual pages' and the desktop's are two thirds of each and the page never
# shows them).
find_program(MSGGREP msggrep REQUIRED)
set(PAGE_LOCALE ${CMAKE_BINARY_DIR}/page-locale)
set(CATALOG_FILES)
foreach(lang ${LANGUAGES})
  set(mo ${PAGE_LOCALE}/${lang}/LC_MESSAGES/block-painter.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PAGE_LOCALE}/${lang}/LC_MESSAGES
    COMMAND ${MSGGREP} -N src/* -N src/*/* -N src/*/*/* -N src/*/*/*/*
            -o ${CMAKE_BINARY_DIR}/page-${lang}.po ${PROJECT_SOURCE_DIR}/po/${lang}.po
    COMMAND ${MSGFMT} --check -o ${mo} ${CMAKE_BINARY_DIR}/page-${lang}.po
    DEPENDS ${PROJECT_SOURCE_DIR}/po/${lang}.po
    COMMENT "Compiling the ${lang} catalog for the page"
    VERBATIM)
  list(APPEND CATALOG_FILES ${mo})
endforeach()
add_custom_target(page-catalogs DEPENDS ${CATALOG_FILES})

set(BLOCK_FILE ${PROJECT_SOURCE_DIR}/data/Cubes.dat)
target_link_options(block-painter PRIVATE -fexceptions -sASYNCIFY -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  "SHELL:--embed-file ${BLOCK_FILE}@/Cubes.dat"
  "SHELL:--embed-file ${PAGE_LOCALE}@/locale")
add_dependencies(block-painter page-catalogs)
set_property(TARGET block-painter APPEND PROPERTY LINK_DEPENDS ${BLOCK_FILE} ${CATALOG_FILES})

# The icons come from a native build, which can run the program that draws
# them: BLOCK_PAINTER_ICONS names its folder (tools/web/build.sh passes it).
set(BLOCK_PAINTER_ICONS "" CACHE PATH "The icon folder of a native build (build/icon)")
if(NOT EXISTS "${BLOCK_PAINTER_ICONS}/block-painter-512.png")
  message(FATAL_ERROR "BLOCK_PAINTER_ICONS must name the icon folder a native build made "
    "(build/icon); tools/web/build.sh passes it")
endif()

# The page: its own files and the painter's, in one folder.
set(PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(PAGE_SOURCES index.html page.css page.js manifest.webmanifest service-worker.js)
set(PAGE_FILES)
set(page_copies)
foreach(file ${PAGE_SOURCES})
  list(APPEND PAGE_FILES ${PAGE_DIR}/${file})
  list(APPEND page_copies COMMAND ${CMAKE_COMMAND} -E copy
    ${PROJECT_SOURCE_DIR}/packaging/web/${file} ${PAGE_DIR}/${file})
endforeach()
list(TRANSFORM PAGE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/packaging/web/ OUTPUT_VARIABLE page_inputs)
add_custom_command(OUTPUT ${PAGE_FILES} ${PAGE_DIR}/block-painter.js ${PAGE_DIR}/block-painter.wasm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PAGE_DIR}
  ${page_copies}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:block-painter>
          $<TARGET_FILE_DIR:block-painter>/block-painter.wasm ${PAGE_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy ${BLOCK_PAINTER_ICONS}/block-painter.png ${PAGE_DIR}/icon.png
  COMMAND ${CMAKE_COMMAND} -E copy ${BLOCK_PAINTER_ICONS}/block-painter-192.png
          ${PAGE_DIR}/icon-192.png
  COMMAND ${CMAKE_COMMAND} -E copy ${BLOCK_PAINTER_ICONS}/block-painter-512.png
          ${PAGE_DIR}/icon-512.png
  DEPENDS block-painter ${page_inputs} ${BLOCK_PAINTER_ICONS}/block-painter.png
          ${BLOCK_PAINTER_ICONS}/block-painter-192.png ${BLOCK_PAINTER_ICONS}/block-painter-512.png
  COMMENT "Putting the page together in page/"
  VERBATIM)
add_custom_target(page ALL DEPENDS ${PAGE_FILES})
