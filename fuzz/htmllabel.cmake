# Host text through the HTML label's document loading, tree and table
# column sizing.
zel_add_fuzzer(htmllabel_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/htmllabel_fuzz.cpp
  LIBS zel_htmlcore
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/htmllabel_fuzz)


# Link targets read as method-call links and called through a table.
zel_add_fuzzer(methodcall_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/methodcall_fuzz.cpp
  LIBS zel_htmlcore
  SECONDS 10
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/methodcall)
