# Installation and the Debian package.
#   cmake --install build --prefix /usr/local   kestrane, its manual pages, the examples
#   cmake --build build --target kestrane && cpack -G DEB --config build/CPackConfig.cmake
#                                               kestrane_2.00_<arch>.deb
# The program itself is installed by src/main (bin/kestrane).
include(GNUInstallDirs)

# cpack would otherwise rebuild every target first (its "preinstall" step depends on "all"),
# in the middle of a test run whose binaries are in use. The package is made from what is
# built, as cmake --install does.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(FILES ${PROJECT_SOURCE_DIR}/docs/kestrane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kestrane.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# CMAKE_INSTALL_DOCDIR is share/doc/kestrane.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${PROJECT_SOURCE_DIR}/cmake/debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS PATTERN .gitattributes EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VERSION 2.00)
set(CPACK_PACKAGE_CONTACT "Kestrane maintainers <kestrane@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrane maintainers <kestrane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "security checker for the inbound directory of a FidoNet mailer")
# The summary above becomes the first line of the package's description.
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrane is run after a FrontDoor mail session. It reads KESTRANE.CFG, lists
the inbound files that match the masks of its safe list, finds in the
mailer's log which system sent each of them, and moves the files of
systems not listed for their mask into a quarantine directory. It records
what it did in the mailer's log and can leave the sysop a netmail report.
A file name on the command line asks the log where that file came from.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A Debian package holds a stripped program and compressed manual pages and changelog; an
# installation into a prefix keeps them as they are. cpack strips what install(TARGETS)
# installs, and the script compresses the rest in the package's staging folder.
set(CPACK_STRIP_FILES TRUE)
find_program(KESTRANE_GZIP gzip)
set(CPACK_KESTRANE_GZIP ${KESTRANE_GZIP})
set(CPACK_KESTRANE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KESTRANE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
# The program needs the C and C++ run-time libraries, for the quarantine register SQLite
# and OpenSSL's libcrypto, libarchive for the bundles whose claims it reads, and zlib for a
# rotated log that was compressed. dpkg-shlibdeps (dpkg-dev) reads the versions from the
# binary; without it the package names them itself.
find_program(KESTRANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTRANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libssl3, libarchive13, zlib1g")
endif()
include(CPack)

if(KESTRANE_TESTS)
  find_program(KESTRANE_BASH bash REQUIRED)
  # These run scripts, not the gtest binary. The prefix and the package test hold one lock:
  # the package test installs into the machine's /usr, and neither may run beside the other.
  # The lintian test makes a package of its own and installs nothing.
  add_test(NAME manual_pages
           COMMAND ${KESTRANE_BASH} ${PROJECT_SOURCE_DIR}/tests/manual_pages_test.sh
                   ${PROJECT_SOURCE_DIR}/docs)
  add_test(NAME install_into_prefix
           COMMAND ${KESTRANE_BASH} ${PROJECT_SOURCE_DIR}/tests/install_test.sh prefix
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  add_test(NAME install_debian_package
           COMMAND ${KESTRANE_BASH} ${PROJECT_SOURCE_DIR}/tests/install_test.sh package
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  add_test(NAME install_lintian
           COMMAND ${KESTRANE_BASH} ${PROJECT_SOURCE_DIR}/tests/install_test.sh lintian
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(manual_pages install_into_prefix install_debian_package install_lintian
                       PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  set_tests_properties(install_into_prefix install_debian_package PROPERTIES
                       RESOURCE_LOCK kestrane_install)
endif()
