# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS): drops the
# compilers' .comment section from the programs, which Debian's own packaging strips along with
# the symbols.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(file IN LISTS staged)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK ${file})
    execute_process(COMMAND ${CPACK_VANTOREL_OBJCOPY} --remove-section=.comment ${file}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${file}: ${status}")
    endif()
  endif()
endforeach()
