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
