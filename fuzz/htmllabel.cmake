# Host text through the HTML label's document loading, tree and table
# column sizing.
zel_add_fuzzer(htmllabel_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/htmllabel_fuzz.cpp
  LIBS zel_htmlcore
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/htmllabel_fuzz)

