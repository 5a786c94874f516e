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
#include "bench/PtyBench.h"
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

using ptybench::Pair;
using ptybench::plainIn;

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
        ptybench::sendBlocks(fd, total);
    });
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
