# The real zelclient with a print service that answers every request late
# (a relay in front of a private cupsd): how long the preview's Print button
# and Set Specific Printer hold up the user interface, and how a burst of
# forms printed straight away fares (refused, printed, in which order), and
# what a form of large palette pictures costs the user interface and the
# program's end. Run build/bench/print_slow_bench keys|forms|palette [late s]
# [forms] [cap s] (root).
if(ZEL_BUILD_TESTS)
  add_executable(print_slow_bench ${CMAKE_CURRENT_LIST_DIR}/print_slow_bench.cpp)
  target_link_libraries(print_slow_bench PRIVATE zel_simhost_driver zel_cupsd_testpeer Qt6::Gui)
  set_target_properties(print_slow_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  zel_target_defaults(print_slow_bench)
  add_dependencies(print_slow_bench zelclient zelcltterm zelcltrental zeltestui zelsimhost)
endif()
