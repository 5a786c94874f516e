# The form-print plug-in: a form's bytes spooled one ReceiveData call at a
# time beside putc into a FILE, and a whole previewed job (read, page boxes
# drawn, window shown) per page. Run build/bench/formspool_bench [MB] [pages].
add_executable(formspool_bench ${CMAKE_CURRENT_LIST_DIR}/formspool_bench.cpp)
target_link_libraries(formspool_bench PRIVATE zel_formprint Qt6::Widgets)
target_compile_definitions(formspool_bench PRIVATE ZEL_FORMPRINT_DIR="${CMAKE_SOURCE_DIR}/formprint")
set_target_properties(formspool_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(formspool_bench)
