# Workbook definitions from the host through the interpreter into the
# workbook model: tags, attributes, cells, names, charts, pivot tables and
# merge blocks; the workbook is saved and its package must be well-formed
# XML.
zel_add_fuzzer(definition_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/definition_fuzz.cpp
  LIBS zel_sheet PkgConfig::LIBZIP PkgConfig::PUGIXML
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/definition_fuzz)
