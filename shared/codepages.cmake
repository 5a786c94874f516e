# CP437 and Windows-1252 tables.
add_library(zel_codepages STATIC ${CMAKE_CURRENT_LIST_DIR}/Codepages.cpp)
zel_target_defaults(zel_codepages)
zel_add_test(codepages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codepages_test.cpp LIBS zel_codepages)
