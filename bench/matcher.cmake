# Throughput of the escape matcher and receive path beside libvterm's parser.
# A plain program, not a test: run build/bench/matcher_bench [MiB].
add_executable(matcher_bench ${CMAKE_CURRENT_LIST_DIR}/matcher_bench.cpp)
set_target_properties(matcher_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(matcher_bench PRIVATE zel_hostcore zel_testdoubles)
zel_target_defaults(matcher_bench)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(VTERM_FOUND)
  target_link_libraries(matcher_bench PRIVATE PkgConfig::VTERM)
  target_compile_definitions(matcher_bench PRIVATE ZEL_HAVE_VTERM)
endif()
