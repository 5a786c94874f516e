# The PicLan transport: a host stream received through the 10 ms poll and
# output written in send-path chunks, each beside a plain loop of driver
# calls on the same driver double. Run build/bench/piclan_transport_bench [MiB].
add_executable(piclan_transport_bench ${CMAKE_CURRENT_LIST_DIR}/piclan_transport_bench.cpp
                                      ${CMAKE_SOURCE_DIR}/connections/tests/PlanDriverDouble.cpp)
set_target_properties(piclan_transport_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                        ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(piclan_transport_bench PRIVATE zel_piclan)
zel_target_defaults(piclan_transport_bench)
