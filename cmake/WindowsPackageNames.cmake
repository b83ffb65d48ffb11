# Read by cpack for each package it makes (cmake/WindowsPackage.cmake): the installer is
# Vantorel-VERSION-win64-setup.exe, beside the portable Vantorel-VERSION-win64.zip.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
