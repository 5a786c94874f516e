// Pieces shared by the benchmarks that run a line over a pseudo-terminal
// pair: the pair, the far end's writer thread and the plain read loop that
// the measured line is set beside.
#pragma once

#include "platform/serial/SerialSettings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ptybench {

struct Pair {
    int master = -1;
    std::string slave;
    Pair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::ptsname(master);
    }
    ~Pair() { ::close(master); }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

// Bytes without 17 and 19, which XON/XOFF takes for itself.
inline std::string block() {
    std::string b(64 * 1024, 'x');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>('A' + i % 26);
    return b;
}

// Writes total bytes to fd in blocking 64 KiB steps.
inline void sendBlocks(int fd, size_t total) {
    const std::string b = block();
    for (size_t sent = 0; sent < total;) {
        const ssize_t n = ::write(fd, b.data(), std::min(b.size(), total - sent));
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

inline std::thread farWriter(int fd, size_t total) {
    return std::thread([fd, total] { sendBlocks(fd, total); });
}

inline zel::serial::SerialSettings settings() {
    return *zel::serial::parseSettings("115200,n,8,1");
}

// The terminal side opened raw at 115200 with both handshakes.
inline int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    zel::serial::applySettings(t, settings(), zel::serial::Handshaking::rtsCtsXonXoff);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Seconds a blocking read loop on the terminal side takes for total bytes
// from the far end.
inline double plainIn(size_t total) {
    Pair p;
    const int fd = openRaw(p.slave);
    QElapsedTimer t;
    t.start();
    std::thread w = farWriter(p.master, total);
    std::string buf(64 * 1024, '\0');
    for (size_t got = 0; got < total;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    const double secs = t.nsecsElapsed() / 1e9;
    w.join();
    ::close(fd);
    return secs;
}

} // namespace ptybench
