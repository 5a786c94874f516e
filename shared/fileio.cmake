# The program's table of open files, which holds the session log.
add_library(zel_fileio STATIC ${CMAKE_CURRENT_SOURCE_DIR}/FileIO.cpp)
zel_target_defaults(zel_fileio)
zel_add_test(fileio_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fileio_test.cpp LIBS zel_fileio)
