# What a block sees: an include tree of its own with our block-facing host headers (the
# Simulink and MATLAB names a block may use), the typed signal library's headers and the
# blocks' own, and nothing of the engine or of sfsim's host view (host/simstruct.h).
# Every block and the typed signal library compile against it alone, so a name only
# sfsim's host has fails the normal build. The tree holds links to the sources, made
# again when a header is added.
set(SFSIM_BLOCK_INCLUDE_DIR ${PROJECT_BINARY_DIR}/block_include)
set(SFSIM_BLOCK_HOST_HEADERS
  host/mx.h
  host/sfunction.h
  host/sfunction_entry.h
  host/sfunction_glue.h
  host/simstruct_api.h
  host/simstruct_layout.h)
file(GLOB_RECURSE _sfsim_block_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/typedsignal/*.h ${PROJECT_SOURCE_DIR}/blocks/*.h)
file(REMOVE_RECURSE ${SFSIM_BLOCK_INCLUDE_DIR})
foreach(header ${SFSIM_BLOCK_HOST_HEADERS} ${_sfsim_block_headers})
  get_filename_component(dir ${SFSIM_BLOCK_INCLUDE_DIR}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${SFSIM_BLOCK_INCLUDE_DIR}/${header} SYMBOLIC)
endforeach()

# Compiles `target` against the block include tree only.
function(use_block_includes target)
  set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${SFSIM_BLOCK_INCLUDE_DIR})
endfunction()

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
  use_block_includes(${name})
  target_link_libraries(${name} PRIVATE typedsignal)
  install(TARGETS ${name} LIBRARY DESTINATION ${SFSIM_INSTALL_PLUGIN_DIR})
  set(SFSIM_BLOCKS ${SFSIM_BLOCKS} ${name} CACHE INTERNAL "all block plug-ins")
endfunction()
