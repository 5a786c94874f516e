# Host record files through the form-print document: read by PVReadPrintFile
# and drawn by RenderPage on small page images.
zel_add_fuzzer(formprint_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formprint_fuzz.cpp
  LIBS zel_formprint
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/formprint_fuzz)
