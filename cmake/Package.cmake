# `cpack` in a build tree makes a Debian package: `vantorel` with the window, `vantorel-cli`
# without it for servers (no Qt at all). Both ship bin/vantorel, so each replaces the other.
set(VANTOREL_PACKAGE_MAINTAINER "Vantorel developers <vantorel@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")

# What Debian wants in every package's documentation folder: the licence in its machine-readable
# form (made from LICENSE) and the package's own changelog, gzipped; and what lintian is told to
# overlook. The changelog and lintian's overrides are the package's alone: they are in the
# install component "debian", which `cmake --install` leaves out and the packages take in.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vantorel_licence)
string(FIND "${vantorel_licence}" "Permission is hereby granted" vantorel_licence_start)
string(SUBSTRING "${vantorel_licence}" ${vantorel_licence_start} -1 vantorel_licence_text)
string(STRIP "${vantorel_licence_text}" vantorel_licence_text)
string(REPLACE "\n\n" "\n.\n" vantorel_licence_text "${vantorel_licence_text}")
string(REPLACE "\n" "\n " vantorel_licence_text " ${vantorel_licence_text}")
set(vantorel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${vantorel_package})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright.in
               ${PROJECT_BINARY_DIR}/data/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in
               ${PROJECT_BINARY_DIR}/data/debian/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides.in
               ${PROJECT_BINARY_DIR}/data/debian/lintian-overrides @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/debian/copyright DESTINATION ${vantorel_doc_dir})
install(FILES ${PROJECT_BINARY_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${vantorel_package}
        COMPONENT debian EXCLUDE_FROM_ALL)
if(VANTOREL_GZIP)
  set(vantorel_changelog ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian.gz)
  add_custom_command(OUTPUT ${vantorel_changelog}
    COMMAND ${VANTOREL_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/data/debian/changelog
            > ${vantorel_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/data/debian/changelog
    VERBATIM)
  add_custom_target(vantorel_changelog ALL DEPENDS ${vantorel_changelog})
  install(FILES ${vantorel_changelog} DESTINATION ${vantorel_doc_dir}
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  install(FILES ${PROJECT_BINARY_DIR}/data/debian/changelog DESTINATION ${vantorel_doc_dir}
          RENAME changelog.Debian COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
# One package of everything `cmake --install` installs, and the component "debian" beside it.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTOREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch-save Quark cloud drive share links into your drive")
set(CPACK_STRIP_FILES ON)
if(CMAKE_OBJCOPY)
  set(CPACK_VANTOREL_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip-comment.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VANTOREL_HOMEPAGE})
# Both packages come from this one source, whose name their changelog bears.
set(CPACK_DEBIAN_PACKAGE_SOURCE vantorel)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links (libc6, libstdc++6, libcurl4, the Qt libraries) come from
# dpkg-shlibdeps; what is only loaded or read at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(vantorel_package_about
  "Vantorel takes every share link of a UTF-8 link file (one link a line,
with an optional passcode) and saves what was shared into a folder at the
root of your own Quark cloud drive, using the cookie of your signed-in web
session. It writes no files and keeps no settings.")

set(CPACK_PACKAGE_NAME ${vantorel_package})
if(VANTOREL_GUI)
  set(CPACK_PACKAGE_DESCRIPTION "${vantorel_package_about}
A Chinese form window shows every output line, a progress bar and the time
left; the same batch also runs on the command line.")
  # The window needs a platform plugin and the TLS connections the system's trust store; CJK
  # glyphs, Qt's own Chinese texts for its standard dialogs and the SVG icon engine (the
  # window's icon) are worth having; Wayland desktops can run it natively.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n, libqt6svg6")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-wayland)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS vantorel-cli)
  set(CPACK_DEBIAN_PACKAGE_REPLACES vantorel-cli)
else()
  set(CPACK_PACKAGE_DESCRIPTION "${vantorel_package_about}
This build has no window and needs no Qt: the batch runs on the command
line only.")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS vantorel)
  set(CPACK_DEBIAN_PACKAGE_REPLACES vantorel)
endif()

include(CPack)
