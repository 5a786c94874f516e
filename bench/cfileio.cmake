# The file class: a spool written one byte per call beside fputc, and a
# capture read line by line beside fgets. Run build/bench/cfileio_bench [MiB].
add_executable(cfileio_bench ${CMAKE_CURRENT_LIST_DIR}/cfileio_bench.cpp)
set_target_properties(cfileio_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(cfileio_bench PRIVATE zel_cfileio)
zel_target_defaults(cfileio_bench)
