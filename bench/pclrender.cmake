# Rendered print jobs to PDF: 100 pages of 66 lines of 80 characters through
# the PCL subset renderer and the PCL-to-PDF converter, beside cups-filters'
# texttopdf when it is installed. Run build/bench/pclrender_bench [pages].
add_executable(pclrender_bench ${CMAKE_CURRENT_LIST_DIR}/pclrender_bench.cpp)
set_target_properties(pclrender_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(pclrender_bench PRIVATE zel_slaverender zel_pcl2pdf Qt6::Gui)
zel_target_defaults(pclrender_bench)
