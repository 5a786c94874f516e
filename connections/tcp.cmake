# The TCP transport's socket layer: the socket service, CSocket and the
# Telnet option refusal. Qt Core only.
add_library(zel_connections STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSocketSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TelnetRefusal.cpp)
target_link_libraries(zel_connections PUBLIC zel_clock Qt6::Core PRIVATE zelcltsupt)
find_package(Threads REQUIRED)
target_link_libraries(zel_connections PRIVATE Threads::Threads)
zel_target_defaults(zel_connections)

zel_add_test(telnet_refusal_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/telnet_refusal_test.cpp
             LIBS zel_connections)
zel_add_test(csocket_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/csocket_test.cpp
             ${CMAKE_CURRENT_LIST_DIR}/tests/LoopbackPeer.cpp LIBS zel_connections)
