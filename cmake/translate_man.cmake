# Translates the manual pages into one language, run at build time:
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DLANGUAGE=de -DCATALOG=po/de.po
#         -DPAGES="block-painter.6;block-painter-blocks.6" -DPROJECT_VERSION=...
#         -P cmake/translate_man.cmake
# po4a reads packaging/PAGE.in and the language's catalog and writes the
# page in the language; the version is then put in as configure_file puts it
# in the English pages. po4a is told not to touch the catalog (the catalogs
# are merged from the template by their own rule) and to write a paragraph
# with no translation yet in English rather than drop the page. Its output
# holds no date, path or time, so a rebuild gives the same bytes.
foreach(variable SOURCE_DIR OUTPUT_DIR LANGUAGE CATALOG PAGES PROJECT_VERSION PO4A)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "translate_man.cmake: ${variable} is not set")
  endif()
endforeach()

set(work ${OUTPUT_DIR}/po4a)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(config "[po4a_langs] ${LANGUAGE}\n")
# The template named here is neither read nor written (--no-update).
string(APPEND config "[po4a_paths] ${work}/unused.pot ${LANGUAGE}:${CATALOG}\n")
string(APPEND config "[options] opt:\"--master-charset UTF-8 --localized-charset UTF-8 --keep 0\"\n")
foreach(page ${PAGES})
  string(APPEND config "[type: man] packaging/${page}.in ${LANGUAGE}:${page}.in\n")
endforeach()
file(WRITE ${work}/po4a.cfg "${config}")

execute_process(
  COMMAND ${PO4A} --no-update --srcdir ${SOURCE_DIR} --destdir ${work} ${work}/po4a.cfg
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "po4a cannot translate the manual pages into ${LANGUAGE} "
    "from ${CATALOG}:\n${output}")
endif()
foreach(page ${PAGES})
  if(NOT EXISTS ${work}/${page}.in)
    message(FATAL_ERROR "po4a wrote no ${page} in ${LANGUAGE}:\n${output}")
  endif()
  # groff hyphenates with English patterns unless told the page's
  # language, which breaks words in the wrong places; told it (and given no
  # patterns for it), it breaks none. .nh alone would not do: the man
  # macros' tagged paragraphs are set in an environment of their own.
  file(READ ${work}/${page}.in text)
  string(REGEX REPLACE "_.*" "" hyphenation_language ${LANGUAGE})
  string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.hla ${hyphenation_language}\n"
    told "${text}")
  if(told STREQUAL text)
    message(FATAL_ERROR "po4a wrote ${page} in ${LANGUAGE} without a .TH line")
  endif()
  # Written every time (configure_file would leave an unchanged page with
  # its old time, older than the catalog, and the rule would run again).
  string(CONFIGURE "${told}" configured @ONLY)
  file(WRITE ${OUTPUT_DIR}/${page} "${configured}")
endforeach()
file(REMOVE_RECURSE ${work})
