# Instant-message pop-up: long messages appended to its text box, up to and
# past the text's bound, beside laying out each message alone.
add_executable(instantmsg_bench ${CMAKE_CURRENT_LIST_DIR}/instantmsg_bench.cpp)
target_link_libraries(instantmsg_bench PRIVATE zel_msg zel_testdoubles Qt6::Widgets)
set_target_properties(instantmsg_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(instantmsg_bench)
