// Host bytes per second through the modem transport once connected, beside
// a plain read loop on a pseudo-terminal pair of the same kind in the same
// run.
//
//   bench_modem [megabytes]   (default 32)
//
// The far end is a thread on the controlling side: it answers the two
// initialisation commands with "OK" and the dial command with "CONNECT",
// then writes the host's bytes in blocking 64 KiB steps. The transport
// hands them to an owner that only counts them (the receive path's own cost
// is measured elsewhere), so what is measured is the line, the receiving
// bracket and the CONNECT line's end.
#include "connections/ModemTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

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
};

// Bytes without 17 and 19, which XON/XOFF takes for itself.
std::string block() {
    std::string b(64 * 1024, 'x');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>('A' + i % 26);
    return b;
}

void writeAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

// The far end: answers three commands, then sends `total` bytes.
std::thread farModem(int fd, size_t total) {
    return std::thread([fd, total] {
        const char* answers[] = {"\r\nOK\r\n", "\r\nOK\r\n", "\r\nCONNECT 115200\r\n"};
        char c = 0;
        for (const char* a : answers) {
            while (::read(fd, &c, 1) == 1 && c != '\r') {
            }
            writeAll(fd, a);
        }
        const std::string b = block();
        for (size_t sent = 0; sent < total;) {
            const ssize_t n = ::write(fd, b.data(), std::min(b.size(), total - sent));
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    });
}

std::thread farWriter(int fd, size_t total) {
    return std::thread([fd, total] {
        const std::string b = block();
        for (size_t sent = 0; sent < total;) {
            const ssize_t n = ::write(fd, b.data(), std::min(b.size(), total - sent));
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    });
}

double plainIn(size_t total) {
    Pair p;
    const int fd = ::open(p.slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    zel::serial::applySettings(t, *zel::serial::parseSettings("115200,n,8,1"),
                               zel::serial::Handshaking::rtsCtsXonXoff);
    ::tcsetattr(fd, TCSANOW, &t);
    QElapsedTimer timer;
    timer.start();
    std::thread w = farWriter(p.master, total);
    std::string buf(64 * 1024, '\0');
    for (size_t got = 0; got < total;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    const double secs = timer.nsecsElapsed() / 1e9;
    w.join();
    ::close(fd);
    return secs;
}

struct CountingOwner : zel::net::ITransportOwner {
    size_t total = 0;
    size_t got = 0;
    bool receivingFlag = false;
    QElapsedTimer timer;
    double secs = -1;
    void transportConnected() override { timer.start(); }
    void transportFailed(const std::string& t) override {
        std::fprintf(stderr, "modem failed: %s\n", t.c_str());
        QCoreApplication::quit();
    }
    void transportLost(const std::string&) override {}
    void transportBroken(const std::string&) override {}
    void transportStatus(const std::string&) override {}
    bool receiving() const override { return receivingFlag; }
    void setReceiving(bool v) override { receivingFlag = v; }
    void receiveTermData(uint8_t) override { ++got; }
    void receiveTermBytes(std::string_view bytes, const bool&) override {
        got += bytes.size();
        if (got >= total && secs < 0) {
            secs = timer.nsecsElapsed() / 1e9;
            QCoreApplication::quit();
        }
    }
};

double modemIn(size_t total, const QString& folder) {
    Pair p;
    const std::string ini = folder.toStdString() + "/term.ini";
    std::ofstream(ini) << "[CommPorts]\nCOM1=" << p.slave << "\n";
    auto clock = zel::makeQtClock();
    zel::serial::SerialLineOptions o;
    o.lockFolder = folder.toStdString();
    CountingOwner owner;
    owner.total = total;
    auto port = std::make_shared<zel::net::ModemPort>(*clock, o);
    auto t = std::make_shared<zel::net::ModemTransport>(owner, *clock, port,
                                                        zel::net::ModemContext{ini, nullptr}, o);
    zel::ConnectionProfileData profile;
    profile.commPort = 1;
    profile.commSetting = "115200,n,8,1";
    profile.commPhone = "1";
    std::thread far = farModem(p.master, total);
    t->open(profile);
    QCoreApplication::exec();
    t->detach();
    port->line().close();
    far.join();
    return owner.secs;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const size_t total = mb << 20;
    QTemporaryDir folder;
    const double plain = plainIn(total);
    const double modem = modemIn(total, folder.path());
    auto rate = [&](double secs) { return secs > 0 ? total / secs / (1 << 20) : 0.0; };
    std::printf("modem transport on a pseudo-terminal pair, %zu MiB of host bytes\n", mb);
    std::printf("in: plain read loop %8.1f MiB/s, modem transport %8.1f MiB/s, transport at %.2f "
                "of the plain rate\n",
                rate(plain), rate(modem), modem > 0 ? plain / modem : 0.0);
    return 0;
}
