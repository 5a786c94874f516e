# The workbook layer under host data: captured and imported text through
# the text importer, and workbook packages (host-named files) through the
# reader, with what it reads written back and read again.
zel_add_fuzzer(textimport_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/textimport_fuzz.cpp
  LIBS zel_workbook
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/textimport_fuzz)

zel_add_fuzzer(xlsx_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlsx_fuzz.cpp
  LIBS zel_workbook PkgConfig::LIBZIP
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/xlsx_fuzz)

