# The PicLan client's conversions, dynamic arrays and file access against a
# simulated Pick host. Run build/bench/planfile_bench [MiB].
add_executable(planfile_bench ${CMAKE_CURRENT_LIST_DIR}/planfile_bench.cpp
                              ${CMAKE_SOURCE_DIR}/connections/tests/SimPickServer.cpp
                              ${CMAKE_SOURCE_DIR}/connections/tests/PlanDriverDouble.cpp)
set_target_properties(planfile_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(planfile_bench PRIVATE zel_planfile)
zel_target_defaults(planfile_bench)
