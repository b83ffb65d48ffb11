# What `cmake --install` puts where, in the places desktops and man look for them.
include(GNUInstallDirs)

install(TARGETS vantorel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page, gzipped the way Debian ships them (as is where there is no gzip).
set(vantorel_man_source ${PROJECT_SOURCE_DIR}/man/vantorel.1)
find_program(VANTOREL_GZIP gzip)
if(VANTOREL_GZIP)
  set(vantorel_man_page ${PROJECT_BINARY_DIR}/man/vantorel.1.gz)
  add_custom_command(OUTPUT ${vantorel_man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${VANTOREL_GZIP} -9 -n -c ${vantorel_man_source} > ${vantorel_man_page}
    DEPENDS ${vantorel_man_source}
    COMMENT "Compressing the man page"
    VERBATIM)
  add_custom_target(vantorel_man ALL DEPENDS ${vantorel_man_page})
else()
  set(vantorel_man_page ${vantorel_man_source})
endif()
install(FILES ${vantorel_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu entry and its icon start the window, so only a build with the window has them.
if(VANTOREL_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vantorel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vantorel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Installs the build into a scratch prefix and checks what landed there.
if(BUILD_TESTING)
  add_test(NAME install_layout
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${PROJECT_BINARY_DIR}/install-check
      -DWITH_WINDOW=${VANTOREL_GUI}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DVERSION=${PROJECT_VERSION}
      -DMAN_SOURCE=${vantorel_man_source}
      -P ${PROJECT_SOURCE_DIR}/tests/install_layout.cmake)
  set_tests_properties(install_layout PROPERTIES TIMEOUT ${VANTOREL_TEST_TIMEOUT})
endif()
