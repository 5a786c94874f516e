# The program: the status window, tray icon and File menu around the session
# core, and its entry point.
add_library(zel_hostwidgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frmMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tooltray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShutdownSignals.cpp)
target_link_libraries(zel_hostwidgets PUBLIC zel_hostcore zel_frmdisconnect zel_codepages Qt6::Widgets)
zel_target_defaults(zel_hostwidgets)

add_executable(zelclient ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
# The version numbers reach the program through zel_hostcore's public
# compile definitions (session.cmake), which the add-in reply uses too.
target_link_libraries(zelclient PRIVATE zel_hostwidgets)
zel_target_defaults(zelclient)

if(ZEL_BUILD_TESTS)
  zel_add_test(frmmain_tests GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/frmmain_test.cpp
    LIBS zel_hostwidgets zel_host_testsupport)
  add_dependencies(frmmain_tests zeltestrec)

  zel_add_test(zelclient_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/zelclient_e2e_test.cpp
    LIBS Qt6::Core zel_host_testsupport)
  add_dependencies(zelclient_e2e zelclient zeltestrec zeltestbadabi)
endif()
