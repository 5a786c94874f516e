# The PicLan client's text work: dynamic arrays and the conversions between
# PC text and Pick text, pure functions on bytes.
add_library(zel_plandata STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PlanDynArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlanConv.cpp)
zel_target_defaults(zel_plandata)

if(ZEL_BUILD_TESTS)
  zel_add_test(plan_data_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_data_test.cpp
               LIBS zel_plandata)
endif()

# File access on Pick hosts: the commands and replies, the shared tables
# and the command queue of each host connection, over the PicLan waits.
# They are built into the PicLan client (Plan holds them); this name stays
# for what uses file access alone.
add_library(zel_planfile INTERFACE)
target_link_libraries(zel_planfile INTERFACE zel_piclan)

# The wait pointer of file access, on the application's override cursor.
add_library(zel_planfile_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/PlanBusyCursor.cpp)
target_link_libraries(zel_planfile_ui PUBLIC zel_planfile Qt6::Gui)
zel_target_defaults(zel_planfile_ui)

if(ZEL_BUILD_TESTS)
  zel_add_test(plan_busycursor_tests GUI
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_busycursor_test.cpp LIBS zel_planfile_ui)
  # Against a simulated Pick host behind the driver's interface.
  zel_add_test(plan_fileio_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plan_fileio_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tests/SimPickServer.cpp LIBS zel_planfile)
endif()
