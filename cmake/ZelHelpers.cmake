# Build helpers shared by every folder.

# Warnings and sanitizers for one of our targets.
function(zel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZEL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A plug-in library: lands as bin/<name>.so with no "lib" prefix, so that the
# ProgID "<name>.Class" names it.
function(zel_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ZEL_BIN_DIR})
  target_link_libraries(${name} PRIVATE zelcltsupt)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  zel_target_defaults(${name})
  if(ZEL_SANITIZE)
    # clang's sanitizer runtime lives in the program, not in the library.
    target_link_options(${name} PRIVATE -Wl,-z,undefs)
  endif()
endfunction()

# A GoogleTest binary registered with CTest. Usage:
#   zel_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [GUI] [TIMEOUT seconds]
#                [PARTS filter...] [LOCK resource...])
# GUI tests get a QApplication on the offscreen platform (see testsupport/).
# PARTS splits a long binary into CTest entries that run side by side: one per
# GoogleTest filter, named name.<filter> without its '*', and name.rest for
# every test that no part names, so a test added later still runs, once.
# Split only tests that share nothing beyond their own process (a private X
# server or cupsd, a fixed port, a fixed file name); otherwise give the
# resource as LOCK, and CTest runs the entries that hold it one at a time.
function(zel_add_test name)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;PARTS;LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE zel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE zel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  zel_target_defaults(${name})
  set(entries ${name})
  if(T_PARTS)
    zel_add_test_parts(${name} entries ${T_PARTS})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${entries} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEL_BIN_DIR=${ZEL_BIN_DIR};ZEL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/testsupport/fonts.conf;QT_FONT_DPI=96"
    TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    set_tests_properties(${entries} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
  endif()
endfunction()

# The CTest entries of a split binary (see zel_add_test); their names go to
# out_var. The rest entry leaves out every part's filter, so the entries
# together run each test exactly once as long as no two filters overlap.
function(zel_add_test_parts name out_var)
  set(entries)
  set(taken)
  foreach(filter ${ARGN})
    string(REPLACE "*" "" part ${filter})
    string(REGEX REPLACE "\\.$" "" part ${part})
    add_test(NAME ${name}.${part} COMMAND ${name} --gtest_filter=${filter})
    list(APPEND entries ${name}.${part})
    list(APPEND taken ${filter})
  endforeach()
  list(JOIN taken ":" taken)
  add_test(NAME ${name}.rest COMMAND ${name} --gtest_filter=-${taken})
  list(APPEND entries ${name}.rest)
  set(${out_var} ${entries} PARENT_SCOPE)
endfunction()

# Includes every *.cmake fragment of the calling folder, in name order. The
# glob is checked again at each build, so a fragment added later is never
# silently left out of the build.
macro(zel_include_fragments)
  file(GLOB zel_fragments_found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT zel_fragments_found)
  foreach(zel_fragment ${zel_fragments_found})
    include(${zel_fragment})
  endforeach()
endmacro()
