# For scripts/check-portable, included after project(): the host's Qt packages stand in for a
# Windows Qt. The one thing they lack is what a Windows link needs of every shared library, its
# import library; once the whole tree is read, each imported shared library is given its own
# file as that. The configure then stops only where the project itself would.
function(tessary_stand_in_import_libraries)
  get_directory_property(imported DIRECTORY ${CMAKE_SOURCE_DIR} IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(suffix "" ${configs})
      if(suffix)
        set(suffix _${suffix})
      endif()
      get_target_property(location ${target} IMPORTED_LOCATION${suffix})
      if(location)
        set_target_properties(${target} PROPERTIES IMPORTED_IMPLIB${suffix} ${location})
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tessary_stand_in_import_libraries)
