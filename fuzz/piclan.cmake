# Replies the PicLan driver hands over, cut into reads anywhere, through the
# reply reader of the PicLan waits.
zel_add_fuzzer(plan_reply_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plan_reply_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/connections/tests/PlanDriverDouble.cpp
  LIBS zel_piclan
  SECONDS 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/plan_reply)
