# SPDX-License-Identifier: MIT
# The packages: `cpack` in a build tree makes a .deb and a .tar.gz of what
# `cmake --install` installs (the programs, their other names as links, the
# manual pages and their links) and the licence, as the package's copyright
# file.  The .deb's dependencies are worked out from the programs by
# dpkg-shlibdeps (dpkg-dev): the C library and the C++ runtime.  The .deb
# installs under /usr, the .tar.gz unpacks into a directory of its own with
# bin/ and share/ for any prefix.  tests/packaging/package.sh checks both.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(KWGW_PACKAGE_CONTACT "The kw and gw developers" CACHE STRING "The packages' maintainer, \"Name <address>\"")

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
