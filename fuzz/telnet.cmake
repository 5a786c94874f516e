# The Telnet option refusal reads every chunk the host sends first; the
# transport's use of it once per read is fuzzed too. The refusal is built
# into the target itself so that its branches guide the fuzzer.
zel_add_fuzzer(telnet_refusal_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_refusal_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/connections/TelnetRefusal.cpp
  LIBS zel_connections
  SECONDS 10
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/telnet_refusal)
