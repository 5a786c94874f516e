# Workbook definitions from the host through the interpreter into the
# workbook model: tags, attributes, cells, names, charts, pivot tables and
# merge blocks; the workbook is saved and its package must be well-formed
# XML.
zel_add_fuzzer(definition_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/definition_fuzz.cpp
  LIBS zel_sheet PkgConfig::LIBZIP PkgConfig::PUGIXML
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/definition_fuzz)

# The target's private folder: under $TMPDIR, and removed however a run ends.
zel_add_test(fuzz_run_folder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/run_folder_test.cpp
  LIBS Qt6::Core)
if(TARGET fuzz_run_folder_tests)
  target_compile_definitions(fuzz_run_folder_tests PRIVATE
    ZEL_DEFINITION_FUZZ="$<TARGET_FILE:definition_fuzz>")
  add_dependencies(fuzz_run_folder_tests definition_fuzz)
endif()
