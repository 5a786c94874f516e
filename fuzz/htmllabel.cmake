# Host text through the HTML label's document loading, tree and table
# column sizing.
zel_add_fuzzer(htmllabel_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/htmllabel_fuzz.cpp
  LIBS zel_htmlcore
  SECONDS 20
  TIMEOUT 10)

# The seed documents in the repository, each run once, so that a seed that
# fails is caught even before the timed run starts from them.
if(ZEL_BUILD_TESTS)
  file(GLOB htmllabel_seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corpus/htmllabel_fuzz/*)
  add_test(NAME fuzz_htmllabel_fuzz_seeds COMMAND htmllabel_fuzz -timeout=10 ${htmllabel_seeds})
endif()
