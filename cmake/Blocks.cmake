# add_block(NAME SOURCE): one block plug-in, a shared module named exactly after its
# S-function name (no "lib" prefix) in the plug-in directory, exporting mexFunction
# only. The mx*/mex* symbols stay undefined: the process that loads the block
# provides them.
set(SFSIM_BLOCKS "" CACHE INTERNAL "all block plug-ins")

function(add_block name source)
  add_library(${name} MODULE ${source})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${SFSIM_PLUGIN_DIR})
  target_link_libraries(${name} PRIVATE typedsignal)
  install(TARGETS ${name} LIBRARY DESTINATION ${SFSIM_INSTALL_PLUGIN_DIR})
  set(SFSIM_BLOCKS ${SFSIM_BLOCKS} ${name} CACHE INTERNAL "all block plug-ins")
endfunction()
