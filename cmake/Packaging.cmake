# SPDX-License-Identifier: MIT
# The packages: `cpack` in a build tree makes a .deb and a .tar.gz of what
# `cmake --install` installs (the programs, their other names as links, the
# manual pages and their links, compressed as docs/CMakeLists.txt makes
# them), the licence as the package's copyright file and the changelog, in
# the form and compression a Debian package's own takes (changelog.in: an
# entry for each version, the top one the version built).  The .deb's
# dependencies are worked out from the programs by dpkg-shlibdeps
# (dpkg-dev): the C library and the C++ runtime.  The .deb installs under
# /usr, the .tar.gz unpacks into a directory of its own with bin/ and share/
# for any prefix.  tests/packaging/package.sh checks both, and lintian.sh
# lints the .deb.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(kwgw_contact "The kw and gw developers <kwgw@example.org>")
set(KWGW_PACKAGE_CONTACT ${kwgw_contact} CACHE STRING "The packages' maintainer, \"Name <address>\"")
# A build tree configured when the default had no address takes the new one.
if(KWGW_PACKAGE_CONTACT STREQUAL "The kw and gw developers")
  set(KWGW_PACKAGE_CONTACT ${kwgw_contact} CACHE STRING "The packages' maintainer, \"Name <address>\"" FORCE)
endif()
if(NOT KWGW_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "KWGW_PACKAGE_CONTACT \"${KWGW_PACKAGE_CONTACT}\" is not \"Name <address>\": "
    "the .deb's Maintainer field and its changelog need both")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
kwgw_gzip(${PROJECT_BINARY_DIR}/packaging/changelog kwgw_changelog)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kwgw)
set(CPACK_PACKAGE_VENDOR "The kw and gw developers")
set(CPACK_PACKAGE_CONTACT ${KWGW_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send and receive files over a serial line with ZMODEM, YMODEM and XMODEM")
set(CPACK_PACKAGE_DESCRIPTION "kw sends files and gw receives them over a serial line, with ZMODEM,
YMODEM or XMODEM (also started as kj, kf, gj and gf).  They open and
configure the port themselves or take a line that a terminal program hands
over, recover from line errors, resume a cut transfer, and can run a
command at the far end.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)
