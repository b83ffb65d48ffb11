# Installs the build tree into PREFIX and checks that the program, its man page, licence and
# changelog and, with the window, the window program, its translation, menu entry, icon and
# metainfo land where desktops and software centres look for them, and that the installed program
# runs from there.
#   cmake -DBUILD_DIR=… -DPREFIX=… -DWITH_WINDOW=ON|OFF -DLIBEXECDIR=… -DPACKAGE=… -DVERSION=…
#         -DMAN_SOURCE=… -DSOURCE_DIR=… -P this file
file(REMOVE_RECURSE ${PREFIX})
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
expect_file(share/doc/${PACKAGE}/changelog.Debian.gz)
set(desktop_entry share/applications/vantorel.desktop)
set(icon share/icons/hicolor/scalable/apps/vantorel.svg)
set(metainfo share/metainfo/vantorel.metainfo.xml)
if(WITH_WINDOW)
  expect_file(${desktop_entry})
  expect_file(${icon})
  expect_file(${metainfo})
  expect_file(share/vantorel/translations/vantorel_zh_CN.qm)
  expect_file(${LIBEXECDIR}/vantorel/vantorel-window)
else()
  # A menu entry would start a window this build does not have.
  expect_no_file(${desktop_entry})
  expect_no_file(${icon})
  expect_no_file(${metainfo})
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
file(STRINGS ${SOURCE_DIR}/data/vantorel.metainfo.xml.in newest REGEX "<release " LIMIT_COUNT 1)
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

# The metainfo as software centres read it, where the checker is installed. Its id is the menu
# entry's name, which AppStream would rather see in reverse-DNS form; the project has no domain of
# its own to name it after, and a published id must not change, so that one finding stays a hint.
find_program(APPSTREAMCLI appstreamcli)
if(WITH_WINDOW AND APPSTREAMCLI AND EXISTS ${PREFIX}/${metainfo})
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                          --override=cid-desktopapp-is-not-rdns=info ${PREFIX}/${metainfo}
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  string(REGEX REPLACE "I: [^\n]*cid-desktopapp-is-not-rdns[^\n]*\n" "" findings "${report}")
  if(NOT status EQUAL 0 OR findings MATCHES "[A-Z]: ")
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

file(REMOVE_RECURSE ${PREFIX})
if(problems)
  message(FATAL_ERROR "install layout:${problems}")
endif()
message(STATUS "install layout: ok")
