# The messages plug-in's records and its instant-message pattern under
# arbitrary host streams, with its pop-ups on the offscreen platform.
zel_add_fuzzer(messages_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_fuzz.cpp
  LIBS zel_msg zel_hostcore zel_testdoubles
  SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/messages)
