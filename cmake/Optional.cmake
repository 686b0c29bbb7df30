# add_optional_subdirectory(DIR OPTION PACKAGE WHAT DEBIAN_PACKAGES): adds DIR when OPTION
# is on and find_package(PACKAGE) succeeds, and otherwise says that WHAT is skipped and
# which Debian packages bring it. A run needs none of these parts: without their packages
# the tree still configures and the product still builds.
function(add_optional_subdirectory dir option package what debian_packages)
  if(NOT ${option})
    return()
  endif()
  find_package(${package} QUIET)
  if(${package}_FOUND)
    add_subdirectory(${dir})
  else()
    message(STATUS "${what}: skipped (${package} not found; apt-get install ${debian_packages})")
  endif()
endfunction()
