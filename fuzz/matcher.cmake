# The escape matcher and receive path under arbitrary host streams and
# plug-in patterns.
zel_add_fuzzer(matcher_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/matcher_fuzz.cpp
  LIBS zel_hostcore zel_testdoubles
  SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/matcher)
