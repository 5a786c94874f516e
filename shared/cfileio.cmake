# The file class of the form-print and spreadsheet libraries: each links its
# own copy and finds its own folder from the loaded library file.
add_library(zel_cfileio STATIC ${CMAKE_CURRENT_LIST_DIR}/cFileIO.cpp)
target_link_libraries(zel_cfileio PRIVATE zel_inifile Qt6::Core ${CMAKE_DL_LIBS})
zel_target_defaults(zel_cfileio)

if(ZEL_BUILD_TESTS)
  # A library with its own copy of the class, in a folder of its own.
  add_library(cfileio_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/cfileio_probe.cpp)
  set_target_properties(cfileio_probe PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/cfileio-probe)
  target_link_libraries(cfileio_probe PRIVATE zel_cfileio)
  zel_target_defaults(cfileio_probe)
  zel_add_test(cfileio_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/cfileio_test.cpp
    LIBS zel_cfileio ${CMAKE_DL_LIBS})
  target_compile_definitions(cfileio_tests PRIVATE
    ZEL_CFILEIO_PROBE="$<TARGET_FILE:cfileio_probe>")
  add_dependencies(cfileio_tests cfileio_probe)
endif()
