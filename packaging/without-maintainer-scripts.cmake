# Run by cpack after it has built the packages (CPACK_POST_BUILD_SCRIPTS):
# takes the ldconfig scripts that CPack writes out of the library package
# again, and rebuilds it.  Its ldconfig trigger does their work.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^libparallel-lines[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TEMPORARY_DIRECTORY}/without-maintainer-scripts")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
