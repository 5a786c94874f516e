# Loopback throughput of the TCP receive path beside a plain recv loop.
add_executable(bench_tcp ${CMAKE_CURRENT_LIST_DIR}/tcp_bench.cpp)
target_link_libraries(bench_tcp PRIVATE zel_connections Qt6::Core)
set_target_properties(bench_tcp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(bench_tcp)
