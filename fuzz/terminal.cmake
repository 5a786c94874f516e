# The terminal's escape dispatch, screen engine and screen drawing under
# arbitrary host streams, in every face.
zel_add_fuzzer(terminal_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_fuzz.cpp
  LIBS zel_termwindow zel_hostcore zel_testdoubles
  SECONDS 20)
