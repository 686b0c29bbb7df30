# What `cmake --install` puts where (the plug-ins are installed by add_block, the Octave
# front end by tools/octave): the program, its man page and bash completion, the docs and
# the examples.
# sfsim's array runtime, a shared library the plug-ins resolve their mx* calls in, is
# private to it: in LIBDIR/sfsim, found through sfsim's RUNPATH relative to its own folder.
install(TARGETS sfsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sfmx LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/sfsim)
file(RELATIVE_PATH private_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/sfsim)
set_target_properties(sfsim PROPERTIES INSTALL_RPATH "$ORIGIN/${private_lib_from_bin}")

install(FILES README.md CONTRIBUTING.md LICENSE DESTINATION ${SFSIM_INSTALL_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${SFSIM_INSTALL_DOC_DIR}/docs)
install(DIRECTORY examples/ DESTINATION ${SFSIM_INSTALL_DOC_DIR}/examples
        PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# bash completion, where bash-completion looks for it by the command's name.
install(FILES tools/completion/sfsim DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The man page sfsim(1), made by help2man from sfsim's own help (every command with its
# options, laid out for it by tools/man/help-for-man.sh) and `sfsim --version`, with the
# installed files added from tools/man/sfsim.h2m.in.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(SFSIM_FULL_PLUGIN_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/sfsim/plugins)
  set(SFSIM_FULL_OCTAVE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/sfsim/octave)
  set(SFSIM_FULL_DOC_DIR ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/sfsim)
  configure_file(tools/man/sfsim.h2m.in ${PROJECT_BINARY_DIR}/man/sfsim.h2m @ONLY)
  set(man ${PROJECT_BINARY_DIR}/man/sfsim.1)
  add_custom_command(OUTPUT ${man}.gz
    # (In a sanitizer build, leaks are the tests' business, not the man page's.)
    COMMAND ${CMAKE_COMMAND} -E env SFSIM=$<TARGET_FILE:sfsim> ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1
            --include=${PROJECT_BINARY_DIR}/man/sfsim.h2m --output=${man}
            ${PROJECT_SOURCE_DIR}/tools/man/help-for-man.sh
    COMMAND gzip -9nf ${man}
    DEPENDS sfsim ${PROJECT_BINARY_DIR}/man/sfsim.h2m ${PROJECT_SOURCE_DIR}/tools/man/help-for-man.sh
    COMMENT "Making the man page sfsim(1) with help2man")
  add_custom_target(manpage ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "Man page: skipped (help2man not found; apt-get install help2man)")
endif()
