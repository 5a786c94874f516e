/*
 * Test-side POSIX helpers for the far end of a loopback TCP connection: a listener on a
 * system-chosen port, accept and read loops that poll in 5 ms steps while turning the Qt event
 * loop so the code under test keeps running, and plain connect, write and close calls. Failures
 * come back as -1 or as whatever was read so far, never as errors.
 */
#include "connections/tests/LoopbackPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

namespace {

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

} // namespace

// Binding port 0 lets the system pick the port; getsockname then reads it back into `port`.
Listener::Listener(int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, backlog);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
}

Listener::~Listener() {
    if (fd >= 0)
        ::close(fd);
}

int Listener::accept(int ms) const {
    QElapsedTimer t;
    t.start();
    // Events run before each 5 ms poll so a client on the same event loop can finish connecting;
    // the loop gives up once ms have passed.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (readable(fd, 5))
            return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

int Listener::acceptFrom(uint16_t clientPort, int ms) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Each accept gets only the time left, at least 1 ms, so the whole wait stays near ms even
        // after connections from other ports are closed.
        const int fd = accept(static_cast<int>(std::max<qint64>(1, ms - t.elapsed())));
        if (fd < 0)
            return -1;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
            ntohs(peer.sin_port) == clientPort)
            return fd;
        ::close(fd);
    }
    return -1;
}

// The listener closes when l leaves scope, so the port is free again but nothing keeps it from
// being taken before use.
uint16_t unusedPort() {
    Listener l;
    return l.port;
}

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
        // SIGPIPE, and writeAll then stops with the data partly written.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string readSome(int fd, size_t n, int ms) {
    std::string out;
    QElapsedTimer t;
    t.start();
    char buf[65536];
    // The result can run past n, since each recv takes up to 64 KiB; recv returning 0 (peer
    // closed) or an error ends the loop.
    while (out.size() < n && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!readable(fd, 5))
            continue;
        ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            break;
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

std::string readToEnd(int fd, int ms) {
    return readSome(fd, SIZE_MAX, ms);
}

void resetClose(int fd) {
    // Linger switched on with a zero timeout makes close send a reset instead of a FIN.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

void closeFd(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace loopback
