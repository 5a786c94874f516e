# Help boxes: what a resize of the terminal window costs when it holds 51
# help boxes of HTML, beside Qt's own rich text laying the same texts out.
add_executable(helpbox_bench ${CMAKE_CURRENT_LIST_DIR}/helpbox_bench.cpp)
target_link_libraries(helpbox_bench PRIVATE zel_termwindow zel_termstream Qt6::Widgets)
set_target_properties(helpbox_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(helpbox_bench)
