# Whole numbers written as text (header only): the grammar's table of cases.
zel_add_test(wholenumber_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/wholenumber_test.cpp)
