# Workbook definitions: cell lines and a fixed-width merge block read into
# a workbook, and the whole definition saved.
add_executable(definition_bench ${CMAKE_CURRENT_LIST_DIR}/definition_bench.cpp)
target_link_libraries(definition_bench PRIVATE zel_sheet)
zel_target_defaults(definition_bench)
