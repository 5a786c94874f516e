# Terminal drawing: byte-stream throughput with the window drawing on and
# off, and the time of a whole-screen repaint.
add_executable(termdraw_bench ${CMAKE_CURRENT_LIST_DIR}/termdraw_bench.cpp)
target_link_libraries(termdraw_bench PRIVATE zel_termwindow zel_termstream)
set_target_properties(termdraw_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(termdraw_bench)
