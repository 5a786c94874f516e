# Host documents through the HTML label's layout engine: both passes on a
# surface with fixed metrics, pictures supplied or not.
zel_add_fuzzer(htmllayout_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/htmllayout_fuzz.cpp
  LIBS zel_htmllabel
  SECONDS 20
  TIMEOUT 10)

# The label's seed documents, each laid out once.
if(ZEL_BUILD_TESTS)
  file(GLOB htmllayout_seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corpus/htmllabel_fuzz/*)
  add_test(NAME fuzz_htmllayout_fuzz_seeds COMMAND htmllayout_fuzz -timeout=10 ${htmllayout_seeds})
endif()
