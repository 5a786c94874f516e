# The whole path from host bytes to the terminal's screen (the session with
# zelcltterm.so as plug-in 1) beside libvterm, and hostile input on it.
# A plain program, not a test: run build/bench/screenpath_bench [--mib N].
add_executable(screenpath_bench ${CMAKE_CURRENT_LIST_DIR}/screenpath_bench.cpp)
set_target_properties(screenpath_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(screenpath_bench PRIVATE zel_hostcore zel_connections zel_termengine Qt6::Widgets)
target_compile_definitions(screenpath_bench PRIVATE ZEL_BENCH_BIN_DIR="${ZEL_BIN_DIR}"
                           ZEL_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(screenpath_bench zelcltterm)
zel_target_defaults(screenpath_bench)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(VTERM_FOUND)
  target_link_libraries(screenpath_bench PRIVATE PkgConfig::VTERM)
  target_compile_definitions(screenpath_bench PRIVATE ZEL_HAVE_VTERM)
endif()
