# The manual pages in every language the catalogs have (po/man/LINGUAS), made
# with po4a from the English pages and the language's catalog, compressed as
# the English ones are, installed under share/man/LANG/man6 where man finds
# them for LANG=de_DE.UTF-8 or man -L de. Included by cmake/install.cmake,
# after add_gzipped.
find_program(PO4A po4a REQUIRED)
set(MAN_PAGE_NAMES block-painter.6 block-painter-blocks.6)
set(MAN_CATALOG_DIR ${CMAKE_SOURCE_DIR}/po/man)

# The list of languages: one a line, # starts a comment.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MAN_CATALOG_DIR}/LINGUAS)
file(STRINGS ${MAN_CATALOG_DIR}/LINGUAS linguas_lines)
set(MAN_LANGUAGES)
foreach(line ${linguas_lines})
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(APPEND MAN_LANGUAGES ${words})
endforeach()

set(man_sources)
foreach(page ${MAN_PAGE_NAMES})
  list(APPEND man_sources ${CMAKE_SOURCE_DIR}/packaging/${page}.in)
endforeach()

set(TRANSLATED_MAN_PAGES_GZ)
foreach(language ${MAN_LANGUAGES})
  set(catalog ${MAN_CATALOG_DIR}/${language}.po)
  if(NOT EXISTS ${catalog})
    message(FATAL_ERROR "po/man/LINGUAS names ${language}, but there is no ${catalog}")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/man/${language})
  set(pages)
  foreach(page ${MAN_PAGE_NAMES})
    list(APPEND pages ${dir}/${page})
  endforeach()
  add_custom_command(
    OUTPUT ${pages}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${dir}
            -DLANGUAGE=${language} -DCATALOG=${catalog} "-DPAGES=${MAN_PAGE_NAMES}"
            -DPROJECT_VERSION=${PROJECT_VERSION} -DPO4A=${PO4A}
            -P ${CMAKE_SOURCE_DIR}/cmake/translate_man.cmake
    DEPENDS ${man_sources} ${catalog} ${CMAKE_SOURCE_DIR}/cmake/translate_man.cmake
    COMMENT "Translating the manual pages into ${language}"
    VERBATIM)
  foreach(page ${MAN_PAGE_NAMES})
    set(compressed ${CMAKE_BINARY_DIR}/doc/${language}/${page}.gz)
    add_gzipped(${dir}/${page} ${compressed})
    list(APPEND TRANSLATED_MAN_PAGES_GZ ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man6)
  endforeach()
endforeach()

# The pages' messages as a template for translators, beside the catalogs:
# `cmake --build build --target update-man-template` writes it there.
set(MAN_TEMPLATE ${CMAKE_BINARY_DIR}/po/man/block-painter-man.pot)
add_custom_command(
  OUTPUT ${MAN_TEMPLATE}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${MAN_TEMPLATE}
          "-DPAGES=${MAN_PAGE_NAMES}" -DPO4A=${PO4A}
          -P ${CMAKE_SOURCE_DIR}/cmake/man_template.cmake
  DEPENDS ${man_sources} ${CMAKE_SOURCE_DIR}/cmake/man_template.cmake
  COMMENT "Extracting the manual pages' messages"
  VERBATIM)
add_custom_target(man-template ALL DEPENDS ${MAN_TEMPLATE})
add_custom_target(update-man-template
  COMMAND ${CMAKE_COMMAND} -E copy ${MAN_TEMPLATE} ${MAN_CATALOG_DIR}/block-painter-man.pot
  DEPENDS ${MAN_TEMPLATE})
