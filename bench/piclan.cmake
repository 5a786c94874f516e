# The PicLan waits: a long reply read through the reply reader and a long
# text written through the block write, each beside a plain loop of driver
# calls on the same driver double. Run build/bench/piclan_bench [MiB].
add_executable(piclan_bench ${CMAKE_CURRENT_LIST_DIR}/piclan_bench.cpp
                            ${CMAKE_SOURCE_DIR}/connections/tests/PlanDriverDouble.cpp)
set_target_properties(piclan_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(piclan_bench PRIVATE zel_piclan)
zel_target_defaults(piclan_bench)
