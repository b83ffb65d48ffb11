# What both kinds of package (cmake/Package.cmake, cmake/WindowsPackage.cmake) do to be the same
# from every build of one commit: cmake/reproducible-staging.cmake on the staged files and
# cmake/reproducible-archives.cmake on the packages, with Debian's strip-nondeterminism where it
# is installed (scripts/deps and scripts/windows-deps install it).
find_program(VANTOREL_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_VANTOREL_STRIP_NONDETERMINISM ${VANTOREL_STRIP_NONDETERMINISM})
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-staging.cmake)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible-archives.cmake)
