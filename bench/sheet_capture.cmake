# Spreadsheet captures: bytes into a capture file beside plain buffered
# stdio writes, and a capture built into a shown workbook.
add_executable(sheet_capture_bench ${CMAKE_CURRENT_LIST_DIR}/sheet_capture_bench.cpp)
target_link_libraries(sheet_capture_bench PRIVATE zel_sheet Qt6::Core)
zel_target_defaults(sheet_capture_bench)
