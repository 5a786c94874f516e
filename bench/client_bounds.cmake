# The real program against hosts that flood it or give it a huge term.ini:
# memory under the flood, and the delay of the connection and first answer.
# A plain program, not a test: run build/bench/client_bounds_bench.
add_executable(client_bounds_bench ${CMAKE_CURRENT_LIST_DIR}/client_bounds_bench.cpp)
set_target_properties(client_bounds_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(client_bounds_bench PRIVATE zel_simhost_driver Qt6::Core)
target_compile_definitions(client_bounds_bench PRIVATE ZEL_BENCH_BIN_DIR="${ZEL_BIN_DIR}")
add_dependencies(client_bounds_bench zelclient zelcltterm zelcltslave zelcltrental zelcltmsg zelclexcel
                 zelsimhost)
zel_target_defaults(client_bounds_bench)
