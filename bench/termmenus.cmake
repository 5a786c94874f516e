# Host-filled menus: the memory that Knowledge Base and Remote entries from
# the host take in the terminal windows.
add_executable(termmenus_bench ${CMAKE_CURRENT_LIST_DIR}/termmenus_bench.cpp)
target_link_libraries(termmenus_bench PRIVATE zel_termwindow zel_termstream)
set_target_properties(termmenus_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(termmenus_bench)
