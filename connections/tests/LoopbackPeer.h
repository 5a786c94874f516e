// Plain blocking POSIX helpers for tests: the other end of a loopback
// connection, and a wait that keeps the Qt event loop turning.
#pragma once

#include "testsupport/WaitUntil.h"

#include <cstdint>
#include <functional>
#include <string>

namespace loopback {

// A listening socket on 127.0.0.1 with a port chosen by the system.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(int backlog = 8);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Accepts one connection; -1 when none came within ms.
    int accept(int ms = 5000) const;
    // Accepts the connection that comes from 127.0.0.1:clientPort, closing
    // any other: a test of another suite running at the same time may take
    // this port for a free one and connect to it. -1 when none came within ms.
    int acceptFrom(uint16_t clientPort, int ms = 5000) const;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t unusedPort();
// A plain blocking client connection to 127.0.0.1:port, -1 on failure.
int connectTo(uint16_t port);
void writeAll(int fd, const std::string& data);
// Reads until n bytes have come, the peer closes, or ms pass.
std::string readSome(int fd, size_t n, int ms = 5000);
// Reads until the peer closes or ms pass.
std::string readToEnd(int fd, int ms = 5000);
// Closes with a reset instead of an orderly close.
void resetClose(int fd);
void closeFd(int fd);

// Runs the event loop until pred() holds or ms pass; returns pred().
using zeltest::waitUntil;
// Runs the event loop for ms.
using zeltest::spin;

} // namespace loopback
