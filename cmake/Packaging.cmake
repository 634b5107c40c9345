# Installation and the Debian package.
#
# An installed zem is the program in bin/, the site kit (stylesheet, favicon,
# pictures) with the example article in share/zem/, the manual page in
# share/man/man1/, and the library (below). zem looks up relative input and output names beside the
# program, so a user of an installed zem names the article and the page with
# absolute names, and copies share/zem into the folder where the pages go, so
# that the stylesheet and the pictures are beside them (see README.md).
include(GNUInstallDirs)

install(TARGETS zem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZEM_SITE_DIR}/zem.css
              ${PROJECT_SOURCE_DIR}/examples/article.txt
              ${PROJECT_SOURCE_DIR}/examples/job.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zem)
install(DIRECTORY ${ZEM_SITE_DIR}/images ${ZEM_SITE_DIR}/emoticons
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zem)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zem.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The editor, where the build has laid it into the site folder.
list(TRANSFORM ZEM_EDITOR_FILES PREPEND ${ZEM_SITE_DIR}/ OUTPUT_VARIABLE zem_editor_paths)
if(zem_editor_paths)
  install(FILES ${zem_editor_paths} DESTINATION ${CMAKE_INSTALL_DATADIR}/zem)
endif()

# The library: the headers, libzem.a and (where it is built) libzem.so.1 with
# its links, a CMake package and a pkg-config file. find_package(zem) gives
# zem::zem (the shared library; where there is none, the static one) and
# zem::zem_static.
include(CMakePackageConfigHelpers)
set(ZEM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zem)

install(FILES ${PROJECT_SOURCE_DIR}/include/zem/zem.h ${PROJECT_SOURCE_DIR}/include/zem/zem.hpp
              ${ZEM_GENERATED_INCLUDE_DIR}/zem/zem_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zem)
set(zem_library_targets zem_static)
if(TARGET zem_shared)
  list(APPEND zem_library_targets zem_shared)
endif()
install(TARGETS ${zem_library_targets} EXPORT zemTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT zemTargets NAMESPACE zem:: DESTINATION ${ZEM_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zemConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zemConfig.cmake INSTALL_DESTINATION ${ZEM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zemConfig.cmake ${PROJECT_BINARY_DIR}/zemConfigVersion.cmake
        DESTINATION ${ZEM_CMAKE_PACKAGE_DIR})

# zem.pc names the prefix the files are installed under, which
# `cmake --install --prefix` and CPack choose only at install time: so it is
# written then, from the prefix the install script runs with.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "zem.pc wants CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
install(CODE "
  set(ZEM_PC_VERSION \"${PROJECT_VERSION}\")
  set(ZEM_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(ZEM_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/zem.pc.in\" \"${PROJECT_BINARY_DIR}/zem.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/zem.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME zem)
set(CPACK_PACKAGE_VENDOR "The zem developers")
set(CPACK_PACKAGE_CONTACT "The zem developers <zem@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts articles written in forum code into HTML pages")
set(CPACK_PACKAGE_DESCRIPTION
    "zem turns an article written in forum code (bracket tags such as [b], [url=...], "
    "[quote], [code] and [list], and emoticons such as :) ) into a standalone HTML page, "
    "asking its six settings at the console or reading them from a job file. The package "
    "holds the program, the stylesheet and the pictures the pages refer to, an example "
    "article and the manual page. It also holds the library libzem, for programs that "
    "convert articles themselves: shared and static, with the C and C++ headers, a CMake "
    "package and a pkg-config file.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One package holds the program and the library with its headers. The
# package's shlibs file tells programs linked with libzem.so.1 which package
# version they need, and its ldconfig trigger registers the library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)

# The manual page names the version in its title line; keep it in step.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/zem.1 zem_man_title REGEX "^\\.TH ")
if(NOT zem_man_title MATCHES "\"zem ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "docs/zem.1 does not name version ${PROJECT_VERSION} in: ${zem_man_title}")
endif()
