# The transport interface (Transport.h, a header of its own) that the TCP,
# PicLan and modem transports of this folder implement and connection
# control (host/core) calls. Its test plugs a transport of its own into the
# session through it.
zel_add_test(transport_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/transport_test.cpp
             LIBS zel_hostcore zel_testdoubles)
