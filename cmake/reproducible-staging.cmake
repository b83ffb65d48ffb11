# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS), after those
# that change them (cmake/strip-comment.cmake): Debian's strip-nondeterminism normalises what it
# knows among them (gzip headers, PNG chunks, archives), as dh_strip_nondeterminism does in
# Debian's own package builds, and every staged file and folder gets the time
# SOURCE_DATE_EPOCH, which the packages keep (and the Windows installer installs the files
# with), so that they are the same from every build of one commit. Without SOURCE_DATE_EPOCH (a
# plain `cpack`), the times stay the build's.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT staged)
if(CPACK_VANTOREL_STRIP_NONDETERMINISM AND staged)
  execute_process(COMMAND ${CPACK_VANTOREL_STRIP_NONDETERMINISM} ${staged}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism: ${status}")
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY}
                            -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "touch -d @$ENV{SOURCE_DATE_EPOCH} on the staged files: ${status}")
  endif()
endif()
