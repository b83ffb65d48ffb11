# Run by CPack on the staged files before the installer is made (CPACK_PRE_BUILD_SCRIPTS): what
# the uninstaller removes, file by file and then each folder, into NAME.uninstall.nsh beside the
# staged folder NAME, which cmake/NSIS.template.in includes. CPack's own lists
# (CPACK_NSIS_DELETE_FILES, CPACK_NSIS_DELETE_DIRECTORIES) come in the order the file system
# gives, which is another on another machine; these are sorted, so the installer is the same.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
     ${CPACK_TEMPORARY_DIRECTORY}/*)
set(folders "")
set(lines "")
list(SORT files)
foreach(file IN LISTS files)
  get_filename_component(folder ${file} DIRECTORY)
  while(folder)
    list(APPEND folders ${folder})
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  string(REPLACE "/" "\\" file ${file})
  string(APPEND lines "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
# The deepest first, so that each is empty when its turn comes.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" folder ${folder})
  string(APPEND lines "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}.uninstall.nsh "${lines}")
