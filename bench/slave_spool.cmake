# Spooling a print job byte by byte, beside plain buffered stdio writes.
add_executable(slave_spool_bench ${CMAKE_CURRENT_LIST_DIR}/slave_spool_bench.cpp)
target_link_libraries(slave_spool_bench PRIVATE zel_slave)
zel_target_defaults(slave_spool_bench)
