# Pseudo-terminal throughput of the serial line beside plain read and write
# loops on the same kind of pair.
add_executable(bench_serial ${CMAKE_CURRENT_LIST_DIR}/serial_bench.cpp)
target_link_libraries(bench_serial PRIVATE zel_serial Qt6::Core)
set_target_properties(bench_serial PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(bench_serial)
