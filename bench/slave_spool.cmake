# Slave printing: spooling byte by byte beside plain buffered stdio writes, a
# job with a broken spool folder, and the program's end after many failed
# jobs (the real zelclient against the simulated host).
add_executable(slave_spool_bench ${CMAKE_CURRENT_LIST_DIR}/slave_spool_bench.cpp)
target_link_libraries(slave_spool_bench PRIVATE zel_slave zel_simhost_driver Qt6::Core)
zel_target_defaults(slave_spool_bench)
add_dependencies(slave_spool_bench zelclient zelcltterm zelcltslave zelsimhost)
