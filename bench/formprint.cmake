# Form print: a record file read into the document beside a plain getline
# loop, and its page drawn to a PDF beside the same drawing done straight
# on QPdfWriter. Run build/bench/formprint_bench [records].
add_executable(formprint_bench ${CMAKE_CURRENT_LIST_DIR}/formprint_bench.cpp)
target_link_libraries(formprint_bench PRIVATE zel_formprint Qt6::Gui)
set_target_properties(formprint_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(formprint_bench)
