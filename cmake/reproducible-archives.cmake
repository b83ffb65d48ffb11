# Run by CPack on the packages it made (CPACK_POST_BUILD_SCRIPTS): a zip lists its files in the
# order the file system gave them and with the builder's user and group; Debian's
# strip-nondeterminism sorts them, sets those to 0 and every time to SOURCE_DATE_EPOCH. (A .deb
# needs nothing here: CPack writes its own times as SOURCE_DATE_EPOCH, its files in order.)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$" AND CPACK_VANTOREL_STRIP_NONDETERMINISM
     AND DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND ${CPACK_VANTOREL_STRIP_NONDETERMINISM}
                            --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip-nondeterminism ${package}: ${status}")
    endif()
  endif()
endforeach()
