# Spreadsheet escapes from the host: bytes through the program's receive
# path into the spreadsheet plug-in, with captures processed and shown and
# definitions read; every package saved must be well-formed XML.
zel_add_fuzzer(sheet_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_fuzz.cpp
  LIBS zel_sheet zel_hostcore PkgConfig::LIBZIP PkgConfig::PUGIXML
  SECONDS 20
  TIMEOUT 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/sheet_fuzz)
