# The simulated modem: the far end of a pseudo-terminal pair that answers
# the modem transport's commands by script and, after CONNECT, bridges the
# line to a host (zelsimhost). A test peer, Qt Core only.
if(ZEL_BUILD_TESTS)
  add_library(zel_simmodem STATIC ${CMAKE_CURRENT_LIST_DIR}/simmodem/SimModem.cpp)
  target_link_libraries(zel_simmodem PUBLIC Qt6::Core)
  zel_target_defaults(zel_simmodem)
endif()
