# What `cmake --install` puts where (GNUInstallDirs: CMAKE_INSTALL_PREFIX/bin, the manual
# pages, the docs and the example configurations). The Debian package (debian/) installs
# through these rules too; its copyright, change log and /etc/vorlan/Vrn5s.CFG come from
# debian/.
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

# The docs and the example configurations under share/doc/vorlan.
file(GLOB vor_docs ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${vor_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(example local door shared)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/examples/${example}/Vrn5s.CFG
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/${example})
endforeach()
