# A flood of notices while a notice box is open: one host read of N
# file-open commands through the receive path into the real spreadsheet
# plug-in and its real notifier, and how long it holds the event loop.
add_executable(notice_flood_bench ${CMAKE_CURRENT_LIST_DIR}/notice_flood_bench.cpp)
target_link_libraries(notice_flood_bench PRIVATE zel_sheet zel_hostcore zel_testdoubles Qt6::Widgets)
set_target_properties(notice_flood_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(notice_flood_bench)
