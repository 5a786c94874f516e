# The form preview's memory per page and a form's pictures on the
# user-interface thread, through the plug-in. Run
# build/bench/formpreview_bench pages N [same|rising], build/bench/formpreview_bench pictures, or
# build/bench/formpreview_bench cycling print|preview|previewprint|end [R] [P] [D]
# [rgb|palette].
add_executable(formpreview_bench ${CMAKE_CURRENT_LIST_DIR}/formpreview_bench.cpp)
target_link_libraries(formpreview_bench PRIVATE zel_formprint Qt6::Widgets)
target_compile_definitions(formpreview_bench PRIVATE ZEL_FORMPRINT_DIR="${CMAKE_SOURCE_DIR}/formprint")
set_target_properties(formpreview_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
zel_target_defaults(formpreview_bench)
