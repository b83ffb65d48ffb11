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

set(VANTOREL_HOMEPAGE "https://vantorel.example.org" CACHE STRING
    "The project's web site, named by the AppStream metainfo, the screenshot's address and the packages")

# The Debian package this build makes (cmake/Package.cmake); its documentation folder bears its
# name.
if(VANTOREL_GUI)
  set(vantorel_package vantorel)
else()
  set(vantorel_package vantorel-cli)
endif()

# The menu entry, its icons and what software centres show start or describe the window, so only
# a build with the window has them. The menu entry and the metainfo bear the AppStream id; the
# icon keeps the program's name.
if(VANTOREL_GUI)
  set(vantorel_app_id org.vantorel.vantorel)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${vantorel_app_id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vantorel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  configure_file(${PROJECT_SOURCE_DIR}/data/${vantorel_app_id}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/data/${vantorel_app_id}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/data/${vantorel_app_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon at the fixed sizes that menus, panels and software centres look for
  # (cmake/Icons.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)
  foreach(size IN LISTS vantorel_icon_sizes)
    install(FILES ${PROJECT_BINARY_DIR}/data/icons/${size}x${size}/vantorel.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# `cmake --install` has no way back of its own: this target removes every file that the last
# install of this build tree put in place, as its install_manifest.txt lists them, and the
# program's own folders once they are empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  VERBATIM)

# Installs the build into a scratch prefix and checks what landed there.
if(BUILD_TESTING)
  add_test(NAME install_layout
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${PROJECT_BINARY_DIR}/install-check
      -DWITH_WINDOW=${VANTOREL_GUI}
      -DLIBEXECDIR=${CMAKE_INSTALL_LIBEXECDIR}
      -DPACKAGE=${vantorel_package}
      -DVERSION=${PROJECT_VERSION}
      -DMAN_SOURCE=${vantorel_man_source}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DICOTOOL=${VANTOREL_ICOTOOL}
      -DTRANSLATION_TEST=$<$<BOOL:${VANTOREL_GUI}>:$<TARGET_FILE:window_translation_test>>
      -P ${PROJECT_SOURCE_DIR}/tests/install_layout.cmake)
  set_tests_properties(install_layout PROPERTIES TIMEOUT ${VANTOREL_TEST_TIMEOUT})
endif()
