# Installation and Debian packages, in three components:
#   program      the program and its manual page       -> parallel-lines
#   runtime      the shared library                     -> libparallel-lines1
#   development  headers, static library, CMake and     -> libparallel-lines-dev
#                pkg-config files, the library's manual page
# `cmake --install BUILD --prefix DIR --strip` installs all three;
# `cpack -G DEB`, run in the build directory, makes the three packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ---- What an install leaves, for the uninstall ----------------------------------
# An install of everything (not of one component, as the packages make)
# writes into the prefix the list of its files and of the folders it made,
# which the uninstall takes away again.  The record lives in the prefix, not
# in the build folder, so no later install elsewhere can replace it.  The
# first rule notes which of the folders the rules below install into are
# missing yet; the last, at the end of the install rules, writes the record.
set(PARALLEL_LINES_RECORD ${CMAKE_INSTALL_DATADIR}/parallel-lines/installed-files)
set(PARALLEL_LINES_INSTALL_FOLDERS
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_LIBDIR}/cmake/parallel-lines
    ${CMAKE_INSTALL_INCLUDEDIR}/parallel-lines ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man3
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/parallel-lines ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    ${CMAKE_INSTALL_DATADIR}/parallel-lines)
configure_file(cmake/install_record.cmake.in install_record.cmake @ONLY)
install(CODE "include(\"${CMAKE_CURRENT_BINARY_DIR}/install_record.cmake\")\nparallel_lines_note_missing_folders()"
        COMPONENT record)

set(PARALLEL_LINES_PACKAGES program:parallel-lines runtime:libparallel-lines1 development:libparallel-lines-dev)
set(PARALLEL_LINES_SOURCE_PACKAGE parallel-lines)
set(PARALLEL_LINES_MAINTAINER "The parallel-lines developers <parallel-lines@users.noreply.example.org>")

# ---- Manual pages, gzipped ----------------------------------------------------
find_program(PARALLEL_LINES_GZIP gzip REQUIRED)
set(PARALLEL_LINES_MAN_PAGES)
foreach(page parallel-lines.1 parallel-lines.3)
  configure_file(man/${page}.in man/${page} @ONLY)
  add_custom_command(OUTPUT man/${page}.gz
                     COMMAND ${PARALLEL_LINES_GZIP} -9nc man/${page} > man/${page}.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND PARALLEL_LINES_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
endforeach()
# man pl_decide and the others find the library's page.
foreach(function pl_decide pl_decide_many pl_kernel pl_explain pl_difference pl_version)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/man/${function}.3 ".so man3/parallel-lines.3\n")
  add_custom_command(OUTPUT man/${function}.3.gz
                     COMMAND ${PARALLEL_LINES_GZIP} -9nc man/${function}.3 > man/${function}.3.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${function}.3 VERBATIM)
  list(APPEND PARALLEL_LINES_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/${function}.3.gz)
endforeach()

# ---- The copyright file and the changelog, one of each for every package ------
# The copyright file is the MIT license, in Debian's machine-readable form.
file(READ LICENSE PARALLEL_LINES_LICENSE)
string(REGEX REPLACE "^.*Copyright \\(c\\) ([^\n]*)\n\n" "" PARALLEL_LINES_LICENSE_TEXT "${PARALLEL_LINES_LICENSE}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${PARALLEL_LINES_LICENSE}")
set(PARALLEL_LINES_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(STRIP "${PARALLEL_LINES_LICENSE_TEXT}" PARALLEL_LINES_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" PARALLEL_LINES_LICENSE_TEXT "${PARALLEL_LINES_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " PARALLEL_LINES_LICENSE_TEXT "${PARALLEL_LINES_LICENSE_TEXT}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: parallel-lines\n\n"
     "Files: *\n"
     "Copyright: ${PARALLEL_LINES_COPYRIGHT_HOLDER}\n"
     "License: Expat\n"
     " ${PARALLEL_LINES_LICENSE_TEXT}\n")
# The changelog, in Debian's form, made from CHANGELOG.md.
add_custom_command(OUTPUT packaging/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -D CHANGES=${PROJECT_SOURCE_DIR}/CHANGELOG.md -D OUTPUT=packaging/changelog
                           -D PACKAGE=${PARALLEL_LINES_SOURCE_PACKAGE} -D VERSION=${PROJECT_VERSION} -D "MAINTAINER=${PARALLEL_LINES_MAINTAINER}"
                           -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
                   COMMAND ${PARALLEL_LINES_GZIP} -9nc packaging/changelog > packaging/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake VERBATIM)
add_custom_target(parallel-lines-documents ALL DEPENDS ${PARALLEL_LINES_MAN_PAGES}
                                                       ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
# The program's package is named after the project, so its folder is the
# one a source install makes; the library packages' folders come only with
# the packages (a component installed by name), not with cmake --install.
foreach(entry ${PARALLEL_LINES_PACKAGES})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(only_by_name)
  if(NOT package STREQUAL PROJECT_NAME)
    set(only_by_name EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} ${only_by_name})
endforeach()

# ---- The program ---------------------------------------------------------------
install(TARGETS parallel-lines RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/parallel-lines.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
# The options completed in bash, where bash-completion looks for them.
install(FILES packaging/parallel-lines.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME parallel-lines COMPONENT program)
# Lintian's tags that do not apply here, each with its reason: only in the
# packages, which install their components by name.
install(FILES packaging/parallel-lines.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME parallel-lines COMPONENT program EXCLUDE_FROM_ALL)

# ---- The library ---------------------------------------------------------------
install(TARGETS parallel-lines-shared parallel-lines-static EXPORT parallel-lines-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/parallel-lines/parallel_lines.h include/parallel-lines/parallel_lines.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/parallel-lines COMPONENT development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/parallel-lines.3.gz ${CMAKE_CURRENT_BINARY_DIR}/man/pl_decide.3.gz ${CMAKE_CURRENT_BINARY_DIR}/man/pl_decide_many.3.gz
              ${CMAKE_CURRENT_BINARY_DIR}/man/pl_explain.3.gz ${CMAKE_CURRENT_BINARY_DIR}/man/pl_difference.3.gz
              ${CMAKE_CURRENT_BINARY_DIR}/man/pl_version.3.gz ${CMAKE_CURRENT_BINARY_DIR}/man/pl_kernel.3.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

set(PARALLEL_LINES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/parallel-lines)
install(EXPORT parallel-lines-targets NAMESPACE parallel-lines:: FILE parallel-linesTargets.cmake
        DESTINATION ${PARALLEL_LINES_CMAKE_DIR} COMPONENT development)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/packaging/parallel-linesConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES packaging/parallel-linesConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/packaging/parallel-linesConfigVersion.cmake
        DESTINATION ${PARALLEL_LINES_CMAKE_DIR} COMPONENT development)

# The pkg-config file names the prefix it is installed under literally
# (cmake --install --prefix, or /usr in the packages), so that pkg-config
# leaves out the system's own directories.  The prefix is known only as
# the install runs, so the file is finished then.
set(PARALLEL_LINES_PC_PREFIX "@PARALLEL_LINES_PC_PREFIX@")
configure_file(packaging/parallel-lines.pc.in packaging/parallel-lines.pc.prefixless @ONLY)
install(CODE "set(PARALLEL_LINES_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/packaging/parallel-lines.pc.prefixless\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/packaging/parallel-lines.pc\" @ONLY)"
        COMPONENT development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/parallel-lines.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

install(CODE "parallel_lines_write_record()" COMPONENT record)
configure_file(cmake/uninstall.cmake.in uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake VERBATIM)

# ---- Debian packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME parallel-lines)
set(CPACK_PACKAGE_VENDOR "The parallel-lines developers")
set(CPACK_PACKAGE_CONTACT "${PARALLEL_LINES_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PARALLEL_LINES_SOURCE_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Descriptions: the first line is the synopsis; an empty line separates
# paragraphs.
set(PARALLEL_LINES_RULES_TEXT
    "The answer is fixed exactly by floating-point rules, the same on every
platform: binary64 coordinates, differences rounded through a 64-bit
significand, slopes compared at 64 bits with no tolerance.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME parallel-lines)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION math)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "decide exactly whether two lines in the plane are parallel
parallel-lines reads four points A, B, C and D and answers YES when the line
through A and B is parallel to the line through C and D, NO otherwise.
${PARALLEL_LINES_RULES_TEXT}

It answers one question or, with --batch, millions, and explains its
reasoning with --explain.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libparallel-lines1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader cache is refreshed by the ldconfig trigger alone, and the
# package ships no maintainer scripts, so that removing it leaves nothing
# behind (with a postrm, dpkg keeps a removed package as "rc").  CPack
# writes scripts that call ldconfig into every package with a shared
# library under /usr/lib; a script run after the packages are built takes
# them out again.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/without-maintainer-scripts.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "exact parallelism of two lines in the plane - shared library
libparallel-lines decides whether the line through A and B is parallel to
the line through C and D, for programs that hold the coordinates as doubles.
${PARALLEL_LINES_RULES_TEXT}

This package contains the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libparallel-lines-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libparallel-lines1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "exact parallelism of two lines in the plane - development files
libparallel-lines decides whether the line through A and B is parallel to
the line through C and D, for programs that hold the coordinates as doubles.
${PARALLEL_LINES_RULES_TEXT}

This package contains the C and C++ headers, the static library, and the
CMake and pkg-config files.")
# The shared library's package says which version others depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)

