# The PicLan driver binding (the outside driver library bound by name), the
# client object Plan with its file access on Pick hosts, the waits of
# blocking writes and reply reads with their countdown window, and the
# PicLan transport (ConnectType 2) over them. The binding, Plan, the waits
# and the transport are Qt Core only; the window is a separate library.
add_library(zel_piclan STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PlanLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlanFrm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlanCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlanFileIO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PicLanTransport.cpp)
target_link_libraries(zel_piclan PUBLIC zel_plandata zel_clock zel_inifile zel_pluginloader
                                        zelcltsupt ${CMAKE_DL_LIBS})
zel_target_defaults(zel_piclan)

add_library(zel_piclan_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/PlanFrmWindow.cpp)
target_link_libraries(zel_piclan_ui PUBLIC zel_piclan Qt6::Widgets)
zel_target_defaults(zel_piclan_ui)

if(ZEL_BUILD_TESTS)
  # The driver double as a driver library, lib<name>.so beside the program,
  # once whole and once without plan_write.
  foreach(double IN ITEMS plandouble plandouble_nowrite)
    add_library(${double} MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/tests/plandouble_lib.cpp)
    set_target_properties(${double} PROPERTIES PREFIX "lib" LIBRARY_OUTPUT_DIRECTORY ${ZEL_BIN_DIR})
    target_link_options(${double} PRIVATE -Wl,--no-undefined)
    zel_target_defaults(${double})
    if(ZEL_SANITIZE)
      target_link_options(${double} PRIVATE -Wl,-z,undefs)
    endif()
  endforeach()
  target_compile_definitions(plandouble_nowrite PRIVATE PLANDOUBLE_WITHOUT_WRITE)

  # The test reads the library's double through its class, whose type
  # information it needs for itself (the sanitizers check calls with it).
  zel_add_test(plan_library_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_library_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp LIBS zel_piclan)
  if(TARGET plan_library_tests)
    add_dependencies(plan_library_tests plandouble plandouble_nowrite)
  endif()
  zel_add_test(plan_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp LIBS zel_piclan)
  # File access through Plan: the driver double with a simulated Pick host
  # behind its file-access connections.
  zel_add_test(plan_fileaccess_tests
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_fileaccess_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/SimPickServer.cpp LIBS zel_piclan)
  zel_add_test(planfrm_tests GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/planfrm_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp LIBS zel_piclan_ui)
  # The PicLan transport in the session, against the driver double.
  zel_add_test(piclan_transport_tests
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/piclan_transport_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/PlanDriverDouble.cpp
               LIBS zel_hostcore zel_testdoubles)
  add_dependencies(piclan_transport_tests zeltestrec)
endif()
