# The session log, the send path and the opener that shows the log.
target_sources(zel_hostcore PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/SessionLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SendPath.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DesktopOpener.cpp)
target_link_libraries(zel_hostcore PUBLIC zel_fileio)

zel_add_test(sessionlog_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sessionlog_test.cpp
             LIBS zel_hostcore)
zel_add_test(sendpath_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sendpath_test.cpp
             LIBS zel_hostcore zel_host_testsupport)
zel_add_test(session_sendlog_tests
             SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/session_sendlog_test.cpp
             LIBS zel_hostcore zel_host_testsupport)
zel_add_test(frmmain_log_tests GUI
             SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/frmmain_log_test.cpp
             LIBS zel_hostwidgets zel_host_testsupport)
