# The PCL subset's matcher and the converter's PCL5 tokenizer under
# arbitrary print jobs.
zel_add_fuzzer(pcl_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcl_fuzz.cpp
  LIBS zel_slaverender zel_pcltokenizer
  SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pcl)

# Whole print jobs through the rendered-page path and the converter, drawn
# on small page images.
zel_add_fuzzer(pcljob_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcljob_fuzz.cpp
  LIBS zel_slaverender zel_pcl2pdf
  SECONDS 20
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/pcljob)
