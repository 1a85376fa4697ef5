# The manual pages' entries for the catalogs' template, run at build time:
#   cmake -DSOURCE_DIR=... -DOUTPUT=....pot -DPAGES="..." -DPO4A=... -P cmake/man_template.cmake
# po4a extracts every paragraph, heading and table entry of the pages as
# written in packaging/ (the version still @PROJECT_VERSION@, so that a new
# version asks translators for nothing). The template is written without
# its creation date, so that it changes only when the pages do.
foreach(variable SOURCE_DIR OUTPUT PAGES PO4A)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "man_template.cmake: ${variable} is not set")
  endif()
endforeach()

get_filename_component(dir ${OUTPUT} DIRECTORY)
set(work ${dir}/po4a-template)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# A template and no languages: po4a says it translates nothing, which is
# what is wanted here, so its words are shown only when it fails.
set(config "[po4a_paths] ${work}/man.pot\n")
string(APPEND config "[options] opt:\"--master-charset UTF-8\"\n")
foreach(page ${PAGES})
  string(APPEND config "[type: man] packaging/${page}.in\n")
endforeach()
file(WRITE ${work}/po4a.cfg "${config}")
execute_process(
  COMMAND ${PO4A} --no-translations --porefs file --package-name block-painter
          --srcdir ${SOURCE_DIR} --destdir ${work} ${work}/po4a.cfg
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${work}/man.pot)
  message(FATAL_ERROR "po4a cannot extract the manual pages' messages:\n${output}")
endif()
file(READ ${work}/man.pot template)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\\\\n\"\n" "" template "${template}")
file(WRITE ${OUTPUT} "${template}")
file(REMOVE_RECURSE ${work})
