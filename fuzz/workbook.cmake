# The workbook layer under host data: captured and imported text through
# the text importer, and workbook packages (host-named files) through the
# reader, with what it reads written back and read again.
zel_add_fuzzer(textimport_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/textimport_fuzz.cpp
  LIBS zel_workbook
  SECONDS 20
  TIMEOUT 10)

zel_add_fuzzer(xlsx_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlsx_fuzz.cpp
  LIBS zel_workbook PkgConfig::LIBZIP
  SECONDS 20
  TIMEOUT 10)

if(ZEL_BUILD_TESTS)
  foreach(t textimport_fuzz xlsx_fuzz)
    file(GLOB seeds ${CMAKE_CURRENT_LIST_DIR}/corpus/${t}/*)
    add_test(NAME fuzz_${t}_seeds COMMAND ${t} -timeout=10 ${seeds})
  endforeach()
endif()
