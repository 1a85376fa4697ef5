# The package's Depends, for Debian 12 and for the releases after it alike,
# used at cpack time (CPACK_PROJECT_CONFIG_FILE) for every architecture:
#
# The libraries' own shlibs and symbols files give the Depends (dpkg-shlibdeps
# over the programs here, or over the target's packages for a cross build:
# tools/arm/build.sh hands the result in as DEB_DEPENDS). They name the
# packages of the release built against. Debian 13 renamed two of them in
# the 64-bit time_t transition, liballegro4.4 to liballegro4.4t64 and
# libpng16-16 to libpng16-16t64, with the old names provided on amd64 and
# arm64 only; on armhf nothing provides them, and an upgrade to 13 would
# remove the painter. The programs pass no time_t or off_t to either
# library, so they work with both generations: each renamed package is
# named as "NEWt64 | OLD (>= VERSION)", the old one's version as its own
# files say it.
cmake_policy(SET CMP0057 NEW) # IN_LIST, in the script cpack runs
set(DEB_TIME_T_RENAMED liballegro4.4 libpng16-16)

# deb_both_generations(DEPENDS OUT): DEPENDS, its renamed packages with
# their new names beside them.
function(deb_both_generations depends out)
  string(REPLACE ", " ";" items "${depends}")
  set(result)
  foreach(item IN LISTS items)
    string(REGEX REPLACE " .*" "" name "${item}")
    if(name IN_LIST DEB_TIME_T_RENAMED AND NOT item MATCHES "\\|")
      set(item "${name}t64 | ${item}")
    endif()
    list(APPEND result "${item}")
  endforeach()
  string(REPLACE ";" ", " result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# At cpack time: the Depends of the programs as built here, when no other
# was handed in.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(depends "${CPACK_BLOCK_PAINTER_DEB_DEPENDS}")
  if(NOT depends)
    # In the folder of this cpack run (-B), so that runs side by side (the
    # package and lintian tests) do not clear each other's.
    if(CPACK_PACKAGE_DIRECTORY)
      set(work ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
    else()
      set(work ${CPACK_BLOCK_PAINTER_BINARY_DIR}/shlibdeps)
    endif()
    file(REMOVE_RECURSE ${work})
    file(WRITE ${work}/debian/control
      "Source: block-painter\n\nPackage: block-painter\nArchitecture: any\n")
    execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_BLOCK_PAINTER_PROGRAMS}
      WORKING_DIRECTORY ${work} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT code EQUAL 0 OR NOT output MATCHES "shlibs:Depends=")
      message(FATAL_ERROR "dpkg-shlibdeps gave no Depends: ${errors}")
    endif()
    string(REGEX REPLACE ".*shlibs:Depends=([^\n]*).*" "\\1" depends "${output}")
  endif()
  deb_both_generations("${depends}" depends)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}, x11-utils")
endif()
