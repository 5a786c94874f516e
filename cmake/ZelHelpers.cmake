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
#   zel_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [GUI])
# GUI tests get a QApplication on the offscreen platform (see testsupport/).
function(zel_add_test name)
  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE zel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE zel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  zel_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEL_BIN_DIR=${ZEL_BIN_DIR};ZEL_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/testsupport/fonts.conf;QT_FONT_DPI=96"
    TIMEOUT 300)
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
