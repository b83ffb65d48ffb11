# CMake toolchain for 64-bit Windows programs built on Debian 12 with mingw-w64.
# The posix flavour of Debian's mingw-w64 compilers (g++-mingw-w64-x86-64-posix) is used: its
# libstdc++ has std::thread, std::mutex and std::condition_variable (through winpthreads).
#
# Libraries cross-built for Windows are looked up only under the mingw-w64 system directory and
# under the prefixes named in VANTOREL_WINDOWS_PREFIX (a list, e.g. the cache scripts/windows-deps
# fills), never among the build machine's own Linux libraries:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVANTOREL_WINDOWS_PREFIX=build/windows-cache/prefix ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTOREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTOREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTOREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTOREL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VANTOREL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTOREL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
# No link time in the programs and DLLs: the same sources link to the same bytes. (strip, which
# cpack runs on what it packs, writes SOURCE_DATE_EPOCH there when it is set, and the PE
# checksum of the result.)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()

# try_compile() projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOREL_WINDOWS_PREFIX)
if(NOT DEFINED VANTOREL_WINDOWS_PREFIX AND DEFINED ENV{VANTOREL_WINDOWS_PREFIX})
  set(VANTOREL_WINDOWS_PREFIX "$ENV{VANTOREL_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VANTOREL_MINGW_TRIPLE} ${VANTOREL_WINDOWS_PREFIX})
# Programs (moc, windres, ...) are the build machine's; libraries, headers and CMake packages
# are only the Windows ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when the build runs them (ctest, gtest_discover_tests), in the
# Wine prefix VANTOREL_WINE_PREFIX names (scripts/windows-deps makes one under build/), quietly,
# and with a UTF-8 locale, without which Wine garbles non-ASCII arguments.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOREL_WINE_PREFIX)
if(NOT DEFINED VANTOREL_WINE_PREFIX AND DEFINED ENV{VANTOREL_WINE_PREFIX})
  set(VANTOREL_WINE_PREFIX "$ENV{VANTOREL_WINE_PREFIX}")
endif()
find_program(VANTOREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VANTOREL_WINE AND VANTOREL_WINE_PREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${VANTOREL_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
      ${VANTOREL_WINE})
elseif(VANTOREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOREL_WINE})
endif()
