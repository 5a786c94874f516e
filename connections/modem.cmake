# The modem transport (ConnectType 3): the answers, the waits, the port
# search and the transport on the serial line. Qt Core only; the detection
# window is the program's (host/ui).
add_library(zel_modem STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ModemResponse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemWait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemTransport.cpp)
target_link_libraries(zel_modem PUBLIC zel_serial zel_clock zelcltsupt Qt6::Core)
zel_target_defaults(zel_modem)

zel_add_test(modem_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modem_response_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/modem_transport_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/modem_detect_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/modem_session_test.cpp
  LIBS zel_modem zel_hostcore zel_simmodem zel_testdoubles)

# The real program over the simulated modem, bridged to zelsimhost.
zel_add_test(modem_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/modem_e2e_test.cpp
  LIBS zel_modem zel_simmodem zel_simhost_driver zel_testdoubles)
if(TARGET modem_e2e_tests)
  add_dependencies(modem_e2e_tests zelclient zeltestrec zelsimhost)
endif()
