# Installs the build tree into PREFIX and checks that the program, its man page and licence and,
# with the window, the window program, its translation, menu entry, icons and metainfo land where
# desktops and software centres look for them, that what only the Debian packages carry does not,
# that the installed program runs from there, and that the uninstall target then leaves nothing.
#   cmake -DBUILD_DIR=… -DPREFIX=… -DWITH_WINDOW=ON|OFF -DLIBEXECDIR=… -DPACKAGE=… -DVERSION=…
#         -DMAN_SOURCE=… -DSOURCE_DIR=… -DICOTOOL=… -P this file
file(REMOVE_RECURSE ${PREFIX})
# The manifest of an install the developer made from this build tree is kept for its uninstall.
set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(RENAME ${manifest} ${manifest}.kept)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(problems "")
macro(expect_file path)
  if(NOT EXISTS ${PREFIX}/${path})
    string(APPEND problems "\n  missing: ${path}")
  endif()
endmacro()
macro(expect_no_file path)
  if(EXISTS ${PREFIX}/${path})
    string(APPEND problems "\n  unexpected: ${path}")
  endif()
endmacro()

expect_file(bin/vantorel)
expect_file(share/man/man1/vantorel.1.gz)
expect_file(share/doc/${PACKAGE}/copyright)
# The Debian changelog and lintian's overrides belong to the packages, not under /usr/local.
expect_no_file(share/doc/${PACKAGE}/changelog.Debian.gz)
expect_no_file(share/lintian)
set(desktop_entry share/applications/org.vantorel.vantorel.desktop)
set(icon share/icons/hicolor/scalable/apps/vantorel.svg)
set(metainfo share/metainfo/org.vantorel.vantorel.metainfo.xml)
set(icon_sizes 16 22 24 32 48 64 128 256)
if(WITH_WINDOW)
  expect_file(${desktop_entry})
  expect_file(${icon})
  expect_file(${metainfo})
  # Each PNG icon is a PNG of the size its folder names (width and height in its IHDR chunk).
  foreach(size IN LISTS icon_sizes)
    set(png share/icons/hicolor/${size}x${size}/apps/vantorel.png)
    expect_file(${png})
    if(EXISTS ${PREFIX}/${png})
      file(READ ${PREFIX}/${png} header LIMIT 24 HEX)
      math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
      string(REGEX REPLACE "^0x" "" hex_size ${hex_size})
      string(LENGTH ${hex_size} digits)
      math(EXPR padding "8 - ${digits}")
      string(REPEAT 0 ${padding} zeros)
      set(dimension ${zeros}${hex_size})
      if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${dimension}${dimension}$")
        string(APPEND problems "\n  ${png} is not a ${size}x${size} PNG: ${header}")
      endif()
    endif()
  endforeach()
  # The Windows icon, a build product that is not installed here, holds the sizes Windows uses.
  execute_process(COMMAND ${ICOTOOL} --list ${BUILD_DIR}/data/vantorel.ico
                  RESULT_VARIABLE status OUTPUT_VARIABLE images ERROR_VARIABLE images)
  string(REGEX MATCHALL "--width=[0-9]+ --height=[0-9]+" images "${images}")
  set(expected_images "")
  foreach(size 16 24 32 48 64 256)
    list(APPEND expected_images "--width=${size} --height=${size}")
  endforeach()
  if(NOT status EQUAL 0 OR NOT images STREQUAL expected_images)
    string(APPEND problems "\n  data/vantorel.ico: status ${status}, images ${images}")
  endif()
  expect_file(share/vantorel/translations/vantorel_zh_CN.qm)
  expect_file(${LIBEXECDIR}/vantorel/vantorel-window)
else()
  # A menu entry would start a window this build does not have.
  expect_no_file(${desktop_entry})
  expect_no_file(${icon})
  expect_no_file(${metainfo})
  expect_no_file(share/icons)
  expect_no_file(share/vantorel)
  expect_no_file(${LIBEXECDIR}/vantorel)
endif()

# The installed program runs from its prefix.
execute_process(COMMAND ${PREFIX}/bin/vantorel --help
                RESULT_VARIABLE status OUTPUT_VARIABLE usage ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT usage MATCHES "vantorel ${VERSION}")
  string(APPEND problems "\n  installed vantorel --help: status ${status}, ${usage}${errors}")
endif()

# The installed program finds the window program: the window is still open when the time is up.
if(WITH_WINDOW)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                          timeout 3 ${PREFIX}/bin/vantorel
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 124)
    string(APPEND problems "\n  installed vantorel did not keep its window open: ${status} ${errors}")
  endif()
  # Where the window program is installed, it finds the translation the install put in place:
  # the translation test, copied beside it, looks from there.
  set(beside ${PREFIX}/${LIBEXECDIR}/vantorel/vantorel-translation-check)
  file(COPY_FILE ${TRANSLATION_TEST} ${beside})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                          VANTOREL_TEST_INSTALLED=${PREFIX}/share/vantorel/translations/vantorel_zh_CN.qm
                          ${beside} installed_program_finds_the_installed_translation
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  file(REMOVE ${beside})
  if(NOT status EQUAL 0)
    string(APPEND problems "\n  the installed window program does not find its translation: ${report}")
  endif()
endif()

# The man page names the version being installed.
file(STRINGS ${MAN_SOURCE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"vantorel ${VERSION}\"")
  string(APPEND problems "\n  man page title does not name version ${VERSION}: ${title}")
endif()

# The newest entries of the Debian changelog and of the metainfo's releases are this version.
file(STRINGS ${SOURCE_DIR}/data/debian/changelog.in newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^vantorel \\(${VERSION}-[0-9]+\\) ")
  string(APPEND problems "\n  the Debian changelog's newest entry is not version ${VERSION}: ${newest}")
endif()
file(STRINGS ${SOURCE_DIR}/data/org.vantorel.vantorel.metainfo.xml.in newest REGEX "<release " LIMIT_COUNT 1)
if(NOT newest MATCHES "version=\"${VERSION}\"")
  string(APPEND problems "\n  the metainfo's newest release is not version ${VERSION}: ${newest}")
endif()

# The menu entry as desktops read it, where the checker is installed.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(WITH_WINDOW AND DESKTOP_FILE_VALIDATE AND EXISTS ${PREFIX}/${desktop_entry})
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/${desktop_entry}
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0 OR NOT report STREQUAL "")
    string(APPEND problems "\n  desktop-file-validate: ${report}")
  endif()
endif()

# The metainfo as software centres read it, where the checker is installed: not even a pedantic
# finding.
find_program(APPSTREAMCLI appstreamcli)
if(WITH_WINDOW AND APPSTREAMCLI AND EXISTS ${PREFIX}/${metainfo})
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${PREFIX}/${metainfo}
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0 OR report MATCHES "(^|\n)[A-Z]: ")
    string(APPEND problems "\n  appstreamcli validate: ${report}")
  endif()
endif()

# The man page as man reads it, where mandoc is installed.
find_program(MANDOC mandoc)
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tlint -Wwarning ${MAN_SOURCE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    string(APPEND problems "\n  mandoc -Tlint: ${report}")
  endif()
endif()

# The uninstall target's script takes away every file of the install, and the program's folders.
execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest}
                        -P ${SOURCE_DIR}/cmake/Uninstall.cmake
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  string(APPEND problems "\n  uninstall: status ${status}: ${errors}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${PREFIX}/${entry} AND entry MATCHES "(^|/)vantorel[^/]*$")
    list(APPEND left ${entry}/)
  endif()
endforeach()
if(left)
  list(JOIN left ", " left)
  string(APPEND problems "\n  left after uninstall: ${left}")
endif()

file(REMOVE ${manifest})
if(EXISTS ${manifest}.kept)
  file(RENAME ${manifest}.kept ${manifest})
endif()
file(REMOVE_RECURSE ${PREFIX})
if(problems)
  message(FATAL_ERROR "install layout:${problems}")
endif()
message(STATUS "install layout: ok")
