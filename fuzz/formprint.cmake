# Host record files through the form-print document: read by PVReadPrintFile
# and drawn by RenderPage on small page images.
zel_add_fuzzer(formprint_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formprint_fuzz.cpp
  LIBS zel_formprint
  SECONDS 20
  TIMEOUT 10)

# The seed forms, each read and drawn once.
if(ZEL_BUILD_TESTS)
  file(GLOB formprint_seeds ${CMAKE_CURRENT_LIST_DIR}/corpus/formprint_fuzz/*)
  add_test(NAME fuzz_formprint_fuzz_seeds COMMAND formprint_fuzz -timeout=10 ${formprint_seeds})
endif()
