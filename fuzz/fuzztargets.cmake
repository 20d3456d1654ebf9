# The parsers under fuzzing. Each has fuzz/<name>.cpp (its LLVMFuzzerTestOneInput) and a seed
# corpus in fuzz/corpus/<name>/. The same entry point goes into a libFuzzer program (fuzz/,
# clang only) and into a replay program that CTest runs over the corpus with any compiler
# (tests/fuzzreplay/).
set(TESSARY_FUZZ_TARGETS hex_import receive_path catalog_values sim_request boot_screen
  settings_file firmware_decode)
set(TESSARY_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# The list as CMake has it, one name a line, in every build folder: scripts/fuzz reads it and
# never parses CMake files itself.
list(JOIN TESSARY_FUZZ_TARGETS "\n" tessary_fuzz_target_lines)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${tessary_fuzz_target_lines}\n")

# What every entry point shares: the invariant check, a quiet Qt, the libraries and the test
# profiles.
function(tessary_fuzz_support)
  if(TARGET fuzz_support)
    return()
  endif()
  add_library(fuzz_support STATIC
    ${TESSARY_FUZZ_DIR}/fuzzsupport.cpp ${TESSARY_FUZZ_DIR}/fuzzsupport.h
    ${TESSARY_FUZZ_DIR}/replyframes.cpp ${TESSARY_FUZZ_DIR}/replyframes.h)
  target_include_directories(fuzz_support PUBLIC ${TESSARY_FUZZ_DIR})
  target_link_libraries(fuzz_support PUBLIC test_support marker_logic marker_sim Qt6::Core Qt6::Sql)
endfunction()
