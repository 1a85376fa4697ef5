# The manual pages in every language of the catalogs (po/LINGUAS), made
# with po4a from the English pages and the language's catalog po/LANG.po
# (whose template holds the pages' lines: po/CMakeLists.txt), compressed as
# the English ones are, installed under share/man/LANG/man6 where man finds
# them for LANG=de_DE.UTF-8 or man -L de. Included by cmake/install.cmake,
# after add_gzipped; the pages' names (MAN_PAGE_NAMES, MAN_PAGE_SOURCES) are
# po/CMakeLists.txt's.
set(TRANSLATED_MAN_PAGES_GZ)
foreach(language ${LANGUAGES})
  set(catalog ${CMAKE_SOURCE_DIR}/po/${language}.po)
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
    DEPENDS ${MAN_PAGE_SOURCES} ${catalog} ${CMAKE_SOURCE_DIR}/cmake/translate_man.cmake
    COMMENT "Translating the manual pages into ${language}"
    VERBATIM)
  foreach(page ${MAN_PAGE_NAMES})
    set(compressed ${CMAKE_BINARY_DIR}/doc/${language}/${page}.gz)
    add_gzipped(${dir}/${page} ${compressed})
    list(APPEND TRANSLATED_MAN_PAGES_GZ ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man6)
  endforeach()
endforeach()
