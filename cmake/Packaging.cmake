# The Debian package: `cpack` in a build directory makes it from the same install rules.
include(GNUInstallDirs)

# The licence where Debian keeps it, in its machine-readable copyright format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE sw_license)
string(REGEX REPLACE "\n+$" "" sw_license "${sw_license}")
string(REGEX REPLACE "\n\n" "\n.\n" sw_license "${sw_license}")
string(REGEX REPLACE "\n" "\n " sw_license "${sw_license}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n\n"
     "Files: *\nCopyright: 2026 The swtools authors\nLicense: Expat\n ${sw_license}\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(SW_PACKAGE_MAINTAINER "swtools maintainers <swtools@localhost>"
    CACHE STRING "The package's Maintainer field: a name and a mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "Twelve small commands (SWCOLR, SWDOORPW, ... SWLOWSPD) with which the operator
of a Spitfire bulletin board switches the board's settings from a Linux shell or
a cron job, without starting the DOS emulator the board runs in. Each reads
record 0 of the board's SFNODE.DAT (and, for four tools, SFSYSTEM.DAT), changes
exactly one field, writes the record back in place and shows the result on an
80x25 code page 437 colour text screen in the terminal.

Manual pages (swtools(7) and one per tool) and bash completion are included.
Licence: MIT.")
set(CPACK_PACKAGE_CONTACT ${SW_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SW_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the tools are linked against: none where they are static.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
