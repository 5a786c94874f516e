# Loopback throughput of the TCP receive path beside a plain recv loop.
zel_add_plugin(zelbenchnull ${CMAKE_CURRENT_LIST_DIR}/NullPlugin.cpp)
target_link_libraries(zelbenchnull PRIVATE zel_testdoubles)

add_executable(bench_tcp ${CMAKE_CURRENT_LIST_DIR}/tcp_bench.cpp)
target_link_libraries(bench_tcp PRIVATE zel_connections zel_hostcore Qt6::Core)
set_target_properties(bench_tcp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(bench_tcp PRIVATE ZEL_BENCH_BIN_DIR="${ZEL_BIN_DIR}")
add_dependencies(bench_tcp zelbenchnull)
zel_target_defaults(bench_tcp)
