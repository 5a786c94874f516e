# The TCP transport (ConnectType 1) and its socket layer: the socket
# service, CSocket and the Telnet option refusal. Qt Core only.
add_library(zel_connections STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MSocketSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TelnetRefusal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpTransport.cpp)
target_link_libraries(zel_connections PUBLIC zel_clock Qt6::Core PRIVATE zelcltsupt)
find_package(Threads REQUIRED)
target_link_libraries(zel_connections PRIVATE Threads::Threads)
zel_target_defaults(zel_connections)

# The other end of a loopback connection, for the tests of every transport
# and of the program over TCP.
add_library(zel_loopback_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/LoopbackPeer.cpp)
target_link_libraries(zel_loopback_peer PUBLIC Qt6::Core)
zel_target_defaults(zel_loopback_peer)

zel_add_test(telnet_refusal_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/telnet_refusal_test.cpp
             LIBS zel_connections)
zel_add_test(csocket_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/csocket_test.cpp
             LIBS zel_connections zel_loopback_peer)
zel_add_test(tcptransport_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tcptransport_test.cpp
             LIBS zel_connections zel_loopback_peer)
