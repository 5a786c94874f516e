# The modem's answers, as reads of any bytes split anywhere. The answer
# code is built into the target itself so that its branches guide the
# fuzzer.
zel_add_fuzzer(modem_answers_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modem_answers_fuzz.cpp
          ${CMAKE_SOURCE_DIR}/connections/ModemResponse.cpp
  SECONDS 10)
