# Escape trees and the receive path with the built-in host commands: plain
# C++ inside the session core.
target_sources(zel_hostcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EscTrees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePath.cpp)
target_link_libraries(zel_hostcore PUBLIC zel_esctree)

zel_add_test(escape_host_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/escape_fakes.h
          ${CMAKE_CURRENT_LIST_DIR}/tests/escape_trees_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/escape_receive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/escape_reference_test.cpp
  LIBS zel_hostcore)

# The same inside the session, with the recording plug-in library.
zel_add_test(escape_session_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/escape_session_test.cpp
  LIBS zel_hostcore zel_host_testsupport)
if(TARGET escape_session_tests)
  add_dependencies(escape_session_tests zeltestrec)
endif()
