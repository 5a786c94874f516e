# The fuzz targets' private folders: under $TMPDIR, and removed however a
# run ends.
zel_add_test(fuzz_run_folder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/run_folder_test.cpp
  LIBS Qt6::Core)
if(TARGET fuzz_run_folder_tests)
  set(zel_folder_fuzzers definition_fuzz xlsx_fuzz sheet_fuzz formprint_fuzz messages_fuzz)
  foreach(fuzzer ${zel_folder_fuzzers})
    string(TOUPPER ${fuzzer} macro)
    target_compile_definitions(fuzz_run_folder_tests PRIVATE
      ZEL_${macro}="$<TARGET_FILE:${fuzzer}>")
  endforeach()
  add_dependencies(fuzz_run_folder_tests ${zel_folder_fuzzers})
endif()
