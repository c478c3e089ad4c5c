# What `cmake --install` puts where (GNUInstallDirs: CMAKE_INSTALL_PREFIX/bin, the manual
# pages, the docs), and the Debian package CPack builds from the same rules.
include(GNUInstallDirs)

install(TARGETS vorlan vornewlog vorcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorpack)
  install(TARGETS vorpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages: roff in docs/man, installed compressed as Debian wants them.
find_program(VOR_GZIP gzip REQUIRED)
set(vor_man_pages vorlan vornewlog vorcheck)
if(TARGET vorpack)
  list(APPEND vor_man_pages vorpack)
endif()
set(vor_man_outputs)
foreach(page ${vor_man_pages})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  set(output ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VOR_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND vor_man_outputs ${output})
endforeach()
add_custom_target(manpages ALL DEPENDS ${vor_man_outputs})
install(FILES ${vor_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The docs, the copyright and the change log under share/doc/vorlan.
file(GLOB vor_docs ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${vor_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(vor_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${vor_changelog}
  COMMAND ${VOR_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${vor_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${vor_changelog})
install(FILES ${vor_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: the run-time libraries (libsodium, the C++ runtime) are found by
# dpkg-shlibdeps from the binaries themselves; libcups2 is named here, as vorlan loads it
# only when it prints and so does not link it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlan)
set(CPACK_PACKAGE_VENDOR "the vorlan developers")
set(CPACK_PACKAGE_CONTACT "vorlan developers <vorlan@vorlan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shared record log for the text screen and BBS doors")
set(CPACK_PACKAGE_DESCRIPTION
"vorlan keeps one log of records in a dBASE III data file with a memo
file. A user adds a record on a one-screen form while a clock runs,
writes a free-text memo, pages through the log, searches it, edits or
deletes their own records, prints one and exports the log to text. It
runs locally, as a bulletin-board door, or shared by several users on
one network drive through byte-range locks.
.
The package holds vorlan, vorpack (removes deleted records and rebuilds
the memo file), vornewlog (creates an empty log) and vorcheck (checks a
log and makes the safe repairs), with their manual pages.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
