# The session core: frmMain's state without widgets, CParent, the timers and
# the start-up and shutdown sequences.
target_sources(zel_hostcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp)
target_link_libraries(zel_hostcore PUBLIC zel_pluginloader)
target_compile_definitions(zel_hostcore PUBLIC
  ZEL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  ZEL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  ZEL_VERSION_REVISION=${PROJECT_VERSION_PATCH})

if(ZEL_BUILD_TESTS)
  # The recording plug-in and a library with a foreign ABI tag, for tests only.
  zel_add_plugin(zeltestrec ${CMAKE_CURRENT_LIST_DIR}/tests/recplugin/RecPlugin.cpp)
  zel_add_plugin(zeltestbadabi ${CMAKE_CURRENT_LIST_DIR}/tests/recplugin/BadAbiPlugin.cpp)

  add_library(zel_host_testsupport INTERFACE)
  target_include_directories(zel_host_testsupport INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests/support)

  zel_add_test(session_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/session_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/commandline_test.cpp
    LIBS zel_hostcore zel_host_testsupport)
  add_dependencies(session_tests zeltestrec zeltestbadabi)
endif()
