# Given to curl's configure (CMAKE_PROJECT_INCLUDE) by scripts/windows-deps: libcurl's files are
# built with curl_setup.h, which every one of them includes first, as a precompiled header. Its
# parse of windows.h is most of what each of libcurl's 160 files costs to compile; precompiled,
# the library builds in a third of the time, to the same bytes (`scripts/windows-deps
# curl-checks` proves that for the versions it writes into windows-curl-checks.cmake).
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
  CALL target_precompile_headers libcurl PRIVATE "${CMAKE_SOURCE_DIR}/lib/curl_setup.h")
