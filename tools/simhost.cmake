# zelsimhost: a simulated database host that plays a script of host output
# to each client and records what it receives. Plain C++, no Qt.
add_library(zel_simscript STATIC ${CMAKE_CURRENT_LIST_DIR}/simhost/SimScript.cpp)
zel_target_defaults(zel_simscript)

add_executable(zelsimhost ${CMAKE_CURRENT_LIST_DIR}/simhost/main.cpp)
target_link_libraries(zelsimhost PRIVATE zel_simscript)
set_target_properties(zelsimhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_BIN_DIR})
zel_target_defaults(zelsimhost)

# For tests elsewhere: start zelsimhost as a child process.
add_library(zel_simhost_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/simhost/SimHostProcess.cpp)
target_link_libraries(zel_simhost_driver PUBLIC Qt6::Core)
zel_target_defaults(zel_simhost_driver)
add_dependencies(zel_simhost_driver zelsimhost)

zel_add_test(simhost_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/simhost_test.cpp
             LIBS zel_simscript zel_simhost_driver zel_connections zel_loopback_peer)

# The demo session of tools/demo as the terminal draws it.
zel_add_test(demo_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/demo_test.cpp ${CMAKE_SOURCE_DIR}/terminal/tests/TermHarness.cpp
  LIBS zel_simscript zel_termcore zel_hostcore zel_testdoubles)

# scripts/run-demo.sh with this build's program and simulated host.
zel_add_test(run_demo_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/run_demo_test.cpp
             LIBS Qt6::Core zel_testdoubles)
if(TARGET run_demo_tests)
  add_dependencies(run_demo_tests zelclient zelcltterm zelcltslave zelcltrental zelclexcel
                   zelcltmsg zelsimhost)
endif()
