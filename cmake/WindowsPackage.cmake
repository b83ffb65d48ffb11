# The Windows build: the programs' version information and icon, what `cmake --install` puts in
# the program's one folder, and what `cpack` makes of it: the installer
# Vantorel-VERSION-win64-setup.exe (NSIS, from cmake/NSIS.template.in) and the portable
# Vantorel-VERSION-win64.zip.
#
# Everything lies flat in one folder, as Windows programs do: vantorel.exe (the command line),
# vantorel-window.exe (the window, which the Start menu starts), the Qt and mingw-w64 runtime
# DLLs, Qt's platform and style plugins in platforms\ and styles\, the translations in
# translations\ and a qt.conf that tells Qt where these are. No file outside it is needed, so
# the zip runs from wherever it is unpacked.
enable_language(RC)

set(VANTOREL_HOMEPAGE "https://vantorel.example.org" CACHE STRING
    "The project's web site, named by the installer and the Apps & features entry")
set(VANTOREL_PUBLISHER "Vantorel developers")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE vantorel_copyright REGEX "^Copyright " LIMIT_COUNT 1)

# --- version information and icon -------------------------------------------------------------
# The icon is drawn only where the window is built (its tools are the window build's).
if(VANTOREL_GUI)
  include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)
  set(VANTOREL_RC_ICON "IDI_ICON1 ICON \"${vantorel_ico}\"")
else()
  set(VANTOREL_RC_ICON "")
endif()

# Gives the program `target`, built as NAME.exe, its version information and the icon.
function(vantorel_windows_resource target name description)
  set(VANTOREL_RC_NAME ${name})
  set(VANTOREL_RC_DESCRIPTION ${description})
  set(VANTOREL_COPYRIGHT ${vantorel_copyright})
  set(rc ${PROJECT_BINARY_DIR}/data/windows/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/vantorel.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(VANTOREL_GUI)
    set_source_files_properties(${rc} TARGET_DIRECTORY ${target}
                                PROPERTIES OBJECT_DEPENDS ${vantorel_ico})
    add_dependencies(${target} vantorel_icons)
  endif()
endfunction()

vantorel_windows_resource(vantorel vantorel "Vantorel command line")
install(TARGETS vantorel RUNTIME DESTINATION .)

# The runtime of mingw-w64's C++ (posix threads), which the window program and the Qt DLLs load
# (vantorel.exe carries its own).
set(vantorel_runtime_dlls "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND vantorel_runtime_dlls ${path})
endforeach()
install(FILES ${vantorel_runtime_dlls} DESTINATION .)

if(VANTOREL_GUI)
  # The window program runs in the GUI subsystem: started from the Start menu or by a double
  # click, it opens no console window.
  set_target_properties(vantorel_window_program PROPERTIES WIN32_EXECUTABLE ON)
  vantorel_windows_resource(vantorel_window_program vantorel-window "Vantorel")

  # Qt's imported targets are those of src/; found here again to name the files.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
          DESTINATION .)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
  # Qt's own Chinese texts (its standard dialogs and buttons), from Debian's
  # qt6-translations-l10n, the same files the Linux window uses.
  find_file(VANTOREL_QTBASE_ZH_CN qtbase_zh_CN.qm PATHS /usr/share/qt6/translations
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VANTOREL_QTBASE_ZH_CN)
    message(FATAL_ERROR "qtbase_zh_CN.qm not found: install Debian's qt6-translations-l10n")
  endif()
  install(FILES ${VANTOREL_QTBASE_ZH_CN} DESTINATION translations)
  # Qt finds its plugins and translations from the program's folder, not from where Qt was built.
  install(FILES ${PROJECT_SOURCE_DIR}/data/windows/qt.conf DESTINATION .)
  # Nor does the installed Qt6Core.dll name where that was (the cache's folder on the build
  # machine), so that it is the same from every cache.
  find_program(VANTOREL_PYTHON python3 REQUIRED)
  install(CODE "
    execute_process(COMMAND \"${VANTOREL_PYTHON}\" \"${CMAKE_CURRENT_LIST_DIR}/qt-prefix.py\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:Qt6::Core>\" .
                    COMMAND_ERROR_IS_FATAL ANY)")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/README.txt DESTINATION .)

# The DLLs come with their debugging information (libstdc++ 23 MB instead of 2): an install
# that strips the programs (cpack's, `cmake --install --strip`) strips them too.
set(vantorel_installed_dlls libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
if(VANTOREL_GUI)
  list(APPEND vantorel_installed_dlls
       $<TARGET_FILE_NAME:Qt6::Core> $<TARGET_FILE_NAME:Qt6::Gui> $<TARGET_FILE_NAME:Qt6::Widgets>
       platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>
       styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>)
endif()
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(dll ${vantorel_installed_dlls})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"could not strip \${dll}\")
        endif()
      endforeach()
    endif()")
endif()

# --- the packages -------------------------------------------------------------------------------
# Without the window there is nothing for the Start menu to start: the zip alone.
if(VANTOREL_GUI)
  set(CPACK_GENERATOR NSIS ZIP)
else()
  set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_PACKAGE_NAME Vantorel)
set(CPACK_PACKAGE_VENDOR ${VANTOREL_PUBLISHER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch-save Quark cloud drive share links into your drive")
set(CPACK_PACKAGE_FILE_NAME Vantorel-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vantorel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Vantorel)
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/nsis-uninstall-list.cmake)
# The installer's own name (CPack names both packages alike otherwise).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/WindowsPackageNames.cmake)

# The installer: per user, without administrator rights (cmake/NSIS.template.in reads these).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
set(CPACK_NSIS_URL_INFO_ABOUT ${VANTOREL_HOMEPAGE})
set(CPACK_VANTOREL_WINDOW_PROGRAM vantorel-window.exe)
set(CPACK_VANTOREL_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(CPACK_VANTOREL_COPYRIGHT ${vantorel_copyright})
if(VANTOREL_GUI)
  set(CPACK_VANTOREL_ICON ${vantorel_ico})
endif()

include(CPack)
