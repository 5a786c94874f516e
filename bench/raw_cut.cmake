# A raw host's print jobs written in pieces of 1 to 4 bytes, through the
# real zelclient and the recording plug-in against the simulated host: the
# bytes each job lost and the bytes sent back to the host.
# Run build/bench/raw_cut_bench [jobs per piece size].
if(ZEL_BUILD_TESTS)
  add_executable(raw_cut_bench ${CMAKE_CURRENT_LIST_DIR}/raw_cut_bench.cpp)
  target_link_libraries(raw_cut_bench PRIVATE zel_simhost_driver Qt6::Core)
  set_target_properties(raw_cut_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  zel_target_defaults(raw_cut_bench)
  add_dependencies(raw_cut_bench zelclient zeltestrec zelsimhost)
endif()
