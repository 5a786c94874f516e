# The real zelclient with a print service that takes connections and never
# answers: how long each print path holds up the user interface, and how
# long SIGTERM then takes to end the program (a held form, the preview's
# Print button, Set Specific Printer, a held slave job).
# Run build/bench/print_stall_bench [cap seconds].
if(ZEL_BUILD_TESTS)
  add_executable(print_stall_bench ${CMAKE_CURRENT_LIST_DIR}/print_stall_bench.cpp)
  target_link_libraries(print_stall_bench PRIVATE zel_simhost_driver zel_cupsd_testpeer Qt6::Core)
  set_target_properties(print_stall_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  zel_target_defaults(print_stall_bench)
  add_dependencies(print_stall_bench zelclient zelcltterm zelcltslave zelcltrental zeltestui zelsimhost)
endif()
