# tessary_install_desktop_entry(NAME ICONS SIZE FILE [SIZE FILE ...])
# Installs packaging/NAME.desktop into the applications folder and each FILE as the SIZE x SIZE
# icon NAME.png of the hicolor theme, which every desktop falls back to. The icons are the ones
# the programs already show; a desktop scales the nearest size for the others.
# Only the desktops of Linux and the BSDs read these; elsewhere it installs nothing.
function(tessary_install_desktop_entry name)
  if(NOT UNIX OR APPLE)
    return()
  endif()
  cmake_parse_arguments(D "" "" "ICONS" ${ARGN})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${name}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  list(LENGTH D_ICONS count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "${name}: ICONS takes pairs of size and file")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET D_ICONS ${i} size)
    list(GET D_ICONS ${j} file)
    install(FILES ${file} RENAME ${name}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endfunction()
