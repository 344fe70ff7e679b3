# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
# The program is linked statically (see the lintian overrides), so its
# package rightly depends on no other; CPack's notice that it "will have no
# dependencies" would read as an omission.  That one notice is left out;
# every other message passes as it was.
function(message mode)
  if(mode STREQUAL "STATUS" AND ARGN STREQUAL "CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package will have no dependencies.")
    return()
  endif()
  _message(${mode} "${ARGN}")
endfunction()
