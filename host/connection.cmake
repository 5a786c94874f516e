# Connection control and the TCP transport of the session (Qt Core), and
# the Disconnected dialog (widgets) that the program shows for it.
target_sources(zel_hostcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpTransport.cpp)
target_link_libraries(zel_hostcore PUBLIC zel_connections)

add_library(zel_frmdisconnect STATIC ${CMAKE_CURRENT_LIST_DIR}/frmDisconnect.cpp)
target_include_directories(zel_frmdisconnect PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zel_frmdisconnect PUBLIC Qt6::Widgets)
zel_target_defaults(zel_frmdisconnect)

if(ZEL_BUILD_TESTS)
  zel_add_test(tcptransport_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/tcptransport_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS zel_hostcore)
  target_include_directories(tcptransport_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)

  zel_add_test(connection_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/connection_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS zel_hostcore zel_host_testsupport zel_simhost_driver zel_testdoubles)
  target_include_directories(connection_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  add_dependencies(connection_tests zeltestrec zelsimhost)

  zel_add_test(telnetd_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/telnetd_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS zel_hostcore zel_host_testsupport)
  target_include_directories(telnetd_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  add_dependencies(telnetd_tests zeltestrec)

  zel_add_test(disconnected_window_tests GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/disconnected_window_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS zel_hostwidgets zel_host_testsupport zel_simhost_driver)
  target_include_directories(disconnected_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  add_dependencies(disconnected_window_tests zeltestrec zelsimhost)

  zel_add_test(reconnect_e2e_tests GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/reconnect_e2e_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS zel_hostwidgets zel_host_testsupport zel_simhost_driver)
  target_include_directories(reconnect_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  add_dependencies(reconnect_e2e_tests zeltestrec zelsimhost)

  zel_add_test(zelclient_tcp_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zelclient_tcp_e2e_test.cpp
            ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp
    LIBS Qt6::Core zel_host_testsupport zel_simhost_driver)
  target_include_directories(zelclient_tcp_e2e PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  add_dependencies(zelclient_tcp_e2e zelclient zeltestrec zelsimhost)

  zel_add_test(frmdisconnect_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/frmdisconnect_test.cpp
               LIBS zel_frmdisconnect GUI)

  # The Disconnected dialog on a real X server. The test brings its own
  # Xvfb (and openbox), so it has its own entry point; it is run once
  # without a window manager and once with one.
  add_executable(disconnect_x11_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/disconnect_x11_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/PrivateXServer.cpp
    ${CMAKE_SOURCE_DIR}/connections/tests/LoopbackPeer.cpp)
  set_target_properties(disconnect_x11_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(disconnect_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/connections/tests)
  target_link_libraries(disconnect_x11_tests PRIVATE zel_hostwidgets zel_host_testsupport
    zel_simhost_driver Qt6::Test GTest::gtest xcb)
  zel_target_defaults(disconnect_x11_tests)
  add_dependencies(disconnect_x11_tests zeltestrec zelsimhost)
  foreach(wm none openbox)
    add_test(NAME disconnect_x11_${wm} COMMAND disconnect_x11_tests --wm=${wm})
    set_tests_properties(disconnect_x11_${wm} PROPERTIES
      ENVIRONMENT "ZEL_BIN_DIR=${ZEL_BIN_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/testsupport/fonts.conf;QT_FONT_DPI=96"
      TIMEOUT 300)
  endforeach()
endif()
