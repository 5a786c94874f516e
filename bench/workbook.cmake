# Workbooks: a capture-sized tab-separated text imported into a saved
# workbook, beside ssconvert converting the same text in the same run.
add_executable(workbook_bench ${CMAKE_CURRENT_LIST_DIR}/workbook_bench.cpp)
target_link_libraries(workbook_bench PRIVATE zel_workbook)
set_target_properties(workbook_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(workbook_bench)
