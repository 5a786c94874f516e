# Reading workbooks: crafted packages that ask much memory of a small file,
# opened and judged, one process each, with their peak memory.
add_executable(workbook_read_bench ${CMAKE_CURRENT_LIST_DIR}/workbook_read_bench.cpp)
target_link_libraries(workbook_read_bench PRIVATE zel_workbook PkgConfig::LIBZIP)
set_target_properties(workbook_read_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(workbook_read_bench)
