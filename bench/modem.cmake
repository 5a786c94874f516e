# Host bytes through the modem transport once connected, beside a plain
# read loop on the same kind of pseudo-terminal pair.
add_executable(bench_modem ${CMAKE_CURRENT_LIST_DIR}/modem_bench.cpp)
target_link_libraries(bench_modem PRIVATE zel_modem Qt6::Core)
set_target_properties(bench_modem PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(bench_modem)
