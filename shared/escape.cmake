# Escape-pattern trees and the escape matcher: plain C++, shared by the
# program and the slave-print library (each links its own copy).
add_library(zel_esctree STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clsEscTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EscProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EscMatcher.cpp)
zel_target_defaults(zel_esctree)

zel_add_test(esctree_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/esctree_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/escmatcher_test.cpp
  LIBS zel_esctree)
