# Installation and the Debian package.
#
# An installed zem is the program in bin/, the site kit (stylesheet, favicon,
# pictures) with the example article in share/zem/, and the manual page in
# share/man/man1/. zem looks up relative input and output names beside the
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

set(CPACK_PACKAGE_NAME zem)
set(CPACK_PACKAGE_VENDOR "The zem developers")
set(CPACK_PACKAGE_CONTACT "The zem developers <zem@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts articles written in forum code into HTML pages")
set(CPACK_PACKAGE_DESCRIPTION
    "zem turns an article written in forum code (bracket tags such as [b], [url=...], "
    "[quote], [code] and [list], and emoticons such as :) ) into a standalone HTML page, "
    "asking its six settings at the console or reading them from a job file. The package "
    "holds the program, the stylesheet and the pictures the pages refer to, an example "
    "article and the manual page.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The manual page names the version in its title line; keep it in step.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/zem.1 zem_man_title REGEX "^\\.TH ")
if(NOT zem_man_title MATCHES "\"zem ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "docs/zem.1 does not name version ${PROJECT_VERSION} in: ${zem_man_title}")
endif()
