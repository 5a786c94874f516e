# HTML label: loading documents (normalise, split, parse, repair, tree) and
# laying them out, beside Qt's own HTML reader on the same text.
add_executable(htmllabel_bench ${CMAKE_CURRENT_LIST_DIR}/htmllabel_bench.cpp)
target_link_libraries(htmllabel_bench PRIVATE zel_htmllabel zel_codepages Qt6::Widgets)
set_target_properties(htmllabel_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(htmllabel_bench)
