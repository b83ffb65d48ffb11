# `cpack` in a build tree makes a Debian package: `vantorel` with the window, `vantorel-cli`
# without it for servers (no Qt at all). Both ship bin/vantorel, so each replaces the other.
set(VANTOREL_PACKAGE_MAINTAINER "Vantorel developers <vantorel@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTOREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch-save Quark cloud drive share links into your drive")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links (libc6, libstdc++6, libcurl4, the Qt libraries) come from
# dpkg-shlibdeps; what is only loaded or read at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(vantorel_package_about
  "Vantorel takes every share link of a UTF-8 link file (one link a line,
with an optional passcode) and saves what was shared into a folder at the
root of your own Quark cloud drive, using the cookie of your signed-in web
session. It writes no files and keeps no settings.")

if(VANTOREL_GUI)
  set(CPACK_PACKAGE_NAME vantorel)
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
  set(CPACK_PACKAGE_NAME vantorel-cli)
  set(CPACK_PACKAGE_DESCRIPTION "${vantorel_package_about}
This build has no window and needs no Qt: the batch runs on the command
line only.")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS vantorel)
  set(CPACK_DEBIAN_PACKAGE_REPLACES vantorel)
endif()

include(CPack)
