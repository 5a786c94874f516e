# Text from the Pick host through the PicLan client's conversions.
zel_add_fuzzer(plan_conv_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plan_conv_fuzz.cpp
  LIBS zel_plandata
  SECONDS 10
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/plan_conv)

# Replies of the file-access server, cut into reads anywhere, through the
# file-access members.
zel_add_fuzzer(plan_fileio_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plan_fileio_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/connections/tests/PlanDriverDouble.cpp
  LIBS zel_planfile
  SECONDS 10
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/plan_fileio)
