# `cpack -G DEB` in the build folder: the Debian packages, installed under /usr, with their
# shared-library dependencies worked out by dpkg-shlibdeps: sfsim (the program, the
# plug-ins, the man page, bash completion, docs and examples) and, when the Octave front
# end is built, sfsim-octave (it needs Octave's libraries, which sfsim alone does not).
# scripts/package-check builds them, checks them with lintian and installs sfsim.
set(SFSIM_PACKAGE_MAINTAINER "sfblocks developers <sfblocks@example.org>"
    CACHE STRING "The Maintainer of the Debian packages: name <address>")

set(CPACK_PACKAGE_NAME sfsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the sfblocks developers")
set(CPACK_PACKAGE_CONTACT ${SFSIM_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sfsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE sfsim)  # the source of both packages, as the changelog says

set(CPACK_DEBIAN_SFSIM_PACKAGE_NAME sfsim)
set(CPACK_DEBIAN_SFSIM_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot, graphviz")
set(CPACK_DEBIAN_SFSIM_PACKAGE_SUGGESTS "sfsim-octave")
set(CPACK_COMPONENT_SFSIM_DESCRIPTION
    "simulation host for Simulink-style models of typed-signal blocks
sfsim runs models of the sfblocks block set without MATLAB: resonator banks,
a transfer-function-to-resonator converter, a Volterra filter, routing blocks,
a test-signal generator and a logger, which pass typed values (vectors,
matrices, transfer functions, resonator parameters) to each other. It loads
the blocks as plug-ins, runs a JSON model file with a fixed step, reads and
writes sound files and MAT-files, writes results as MAT-file, JSON or CSV,
and draws them and frequency responses with gnuplot.")

if(TARGET sfsim_octave)
  list(APPEND CPACK_COMPONENTS_ALL octave)
  set(CPACK_DEBIAN_OCTAVE_PACKAGE_NAME sfsim-octave)
  set(CPACK_DEBIAN_OCTAVE_PACKAGE_DEPENDS "sfsim (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_OCTAVE_DESCRIPTION
      "GNU Octave front end of the sfsim simulation host
The Octave function sfsim(model) runs models of the sfblocks block set
inside GNU Octave, on Octave's own arrays, and returns or assigns the
variables its sinks log. Add its folder to Octave's path with addpath.")
  # Octave's libraries live in a folder of their own, where dpkg-shlibdeps looks only
  # when told.
  execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE octave_libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${octave_libdir})
endif()

# Debian asks every package for its licence in share/doc/PACKAGE/copyright and a
# compressed changelog beside it (changelog.gz: the package is its own upstream).
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
               ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${doc_dir} COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc_dir}
          RENAME changelog.gz COMPONENT ${component})
endforeach()

include(CPack)
