# The Telnet option refusal reads every chunk the host sends first.
zel_add_fuzzer(telnet_refusal_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_refusal_fuzz.cpp
               LIBS zel_connections SECONDS 10
               CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/telnet_refusal)
