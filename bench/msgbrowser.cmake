# Message browser: a list's end record sorting its rows by date, beside the
# list's own text sort and std::sort of the same keys.
add_executable(msgbrowser_bench ${CMAKE_CURRENT_LIST_DIR}/msgbrowser_bench.cpp)
target_link_libraries(msgbrowser_bench PRIVATE zel_msg zel_testdoubles Qt6::Widgets)
set_target_properties(msgbrowser_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(msgbrowser_bench)
