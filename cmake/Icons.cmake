# The program's icon drawn from data/vantorel.svg at build time: the PNG sizes 16 to 256 in
# data/icons/SIZExSIZE/vantorel.png of the build tree, and the Windows icon data/vantorel.ico
# (16 to 64, and 256 stored as PNG, as Windows does), all made by the target vantorel_icons.
# Sets vantorel_icon_sizes, vantorel_pngs and vantorel_ico.
find_program(VANTOREL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VANTOREL_ICOTOOL icotool REQUIRED)
set(vantorel_svg ${PROJECT_SOURCE_DIR}/data/vantorel.svg)
set(vantorel_icon_sizes 16 22 24 32 48 64 128 256)
set(vantorel_pngs "")
set(vantorel_ico_images "")
foreach(size IN LISTS vantorel_icon_sizes)
  set(png ${PROJECT_BINARY_DIR}/data/icons/${size}x${size}/vantorel.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/data/icons/${size}x${size}
    COMMAND ${VANTOREL_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
            ${vantorel_svg}
    DEPENDS ${vantorel_svg}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND vantorel_pngs ${png})
  if(size EQUAL 256)
    list(APPEND vantorel_ico_images --raw=${png})
  elseif(size EQUAL 16 OR size EQUAL 24 OR size EQUAL 32 OR size EQUAL 48 OR size EQUAL 64)
    list(APPEND vantorel_ico_images ${png})
  endif()
endforeach()
set(vantorel_ico ${PROJECT_BINARY_DIR}/data/vantorel.ico)
add_custom_command(OUTPUT ${vantorel_ico}
  COMMAND ${VANTOREL_ICOTOOL} --create --output=${vantorel_ico} ${vantorel_ico_images}
  DEPENDS ${vantorel_pngs}
  COMMENT "Making the Windows icon data/vantorel.ico"
  VERBATIM)
add_custom_target(vantorel_icons ALL DEPENDS ${vantorel_pngs} ${vantorel_ico})
