// Bytes per second from a loopback peer into the receive path, beside a
// plain blocking recv loop on the same loopback in the same run.
//
//   bench_tcp [megabytes]   (default 256)
//
// "CSocket" measures the socket alone (notification, recv, GetData);
// "+ refusal + per-byte call" adds the Telnet refusal check and one call per
// byte to a receiver that does nothing; "session" is the whole program's
// path: the TCP transport of the session, the receiving bracket and the
// session's receive routine into a loaded plug-in that does nothing.
//
// "option flood": a Telnet host sends 3 MiB of IAC DO TERMINAL-TYPE (a
// million commands) and right behind them the add-in query; the session
// answers every command. Measured: the wall time until the host has read
// every answer, the CPU time of the program's thread meanwhile, and how
// long the query waits for its reply from the moment it is sent.
#include "connections/CSocket.h"
#include "connections/TelnetRefusal.h"
#include "host/core/Session.h"
#include "platform/pluginloader/PluginLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using zel::net::CSocket;
using zel::net::ISocketServer;

namespace {

// A receiver that does nothing with the byte, kept out of line so that the
// per-byte call is really made.
struct NullReceiver {
    virtual ~NullReceiver() = default;
    __attribute__((noinline)) virtual void ReceiveData(unsigned char c) {
        asm volatile("" : : "r"(c)); // the call and its argument are kept
    }
};

struct Peer {
    int listenFd = -1;
    uint16_t port = 0;
    Peer() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listenFd, 1);
        socklen_t len = sizeof sa;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Peer() { ::close(listenFd); }
    // Accepts one client and writes total bytes of text to it, then closes.
    std::thread serve(size_t total) {
        return std::thread([this, total] {
            int fd = ::accept(listenFd, nullptr, nullptr);
            std::string block(64 * 1024, 'x');
            size_t sent = 0;
            while (sent < total) {
                size_t n = std::min(block.size(), total - sent);
                ssize_t w = ::send(fd, block.data(), n, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += static_cast<size_t>(w);
            }
            ::close(fd);
        });
    }
};

double plainRecv(size_t total) {
    Peer peer;
    std::thread t = peer.serve(total);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(peer.port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    QElapsedTimer timer;
    timer.start();
    std::string buf(256 * 1024, '\0');
    size_t got = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    double secs = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    t.join();
    return got / secs;
}

struct Sink : ISocketServer {
    CSocket* sock = nullptr;
    bool perByte = false;
    NullReceiver* receiver = nullptr;
    zel::TelnetRefusal::Stream telnet;
    size_t got = 0;
    void OnClose(int16_t) override { QCoreApplication::quit(); }
    void OnConnect(int16_t) override {}
    void OnConnectionRequest(int16_t, int32_t) override {}
    void OnDataArrival(int16_t, int32_t total) override {
        std::string chunk;
        sock->GetData(chunk, total);
        got += chunk.size();
        if (!perByte)
            return;
        zel::TelnetRefusal::Result r = telnet.read(chunk);
        for (char ch : r.leadingData)
            receiver->ReceiveData(static_cast<unsigned char>(ch));
        for (size_t i = r.dataStart; i < chunk.size(); ++i)
            receiver->ReceiveData(static_cast<unsigned char>(chunk[i]));
    }
    void OnError(int16_t, int16_t, std::string&, int32_t, const std::string&, const std::string&,
                 int32_t, bool&) override {
        QCoreApplication::quit();
    }
    void OnSendComplete(int16_t) override {}
    void OnSendProgress(int16_t, int32_t, int32_t) override {}
};

double throughCSocket(size_t total, bool perByte) {
    Peer peer;
    std::thread t = peer.serve(total);
    NullReceiver receiver;
    CSocket sock;
    Sink sink;
    sink.sock = &sock;
    sink.perByte = perByte;
    sink.receiver = &receiver;
    sock.SetCallback(1, &sink);
    QElapsedTimer timer;
    timer.start();
    sock.Connect("127.0.0.1", peer.port);
    QCoreApplication::exec();
    double secs = timer.nsecsElapsed() / 1e9;
    t.join();
    if (sink.got != total)
        std::fprintf(stderr, "short: %zu of %zu bytes\n", sink.got, total);
    return sink.got / secs;
}

// Writes a term.ini in dir whose profile "Bench" connects to the peer on
// port, with the null plug-in only; its path.
std::string benchIni(const QTemporaryDir& dir, int port) {
    const QString ini = dir.filePath("term.ini");
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write(QString("[AddIn]\n1=zelbenchnull.clsNull\n[Bench]\nIP=127.0.0.1\nPort=%1\n")
                .arg(port)
                .toUtf8());
    return ini.toStdString();
}

double throughSession(size_t total) {
    Peer peer;
    std::thread t = peer.serve(total);
    QTemporaryDir dir;
    const std::string ini = benchIni(dir, peer.port);
    zel::PluginLoader loader(ZEL_BENCH_BIN_DIR);
    auto clock = zel::makeQtClock();
    size_t got = 0;
    double secs = 0;
    {
        zel::Session session(*clock,
                             [&](const std::string& id) { return loader.createPlugin(id); });
        session.connection().setChunkObserver([&](const std::string& chunk) {
            got += chunk.size();
            if (got >= total)
                QCoreApplication::quit(); // after this chunk's delivery
        });
        QElapsedTimer timer;
        timer.start();
        session.start("Bench", ini);
        if (session.plugins().count() != 1)
            std::fprintf(stderr, "the null plug-in did not load from %s\n", ZEL_BENCH_BIN_DIR);
        QCoreApplication::exec();
        secs = timer.nsecsElapsed() / 1e9;
        session.shutdown();
    }
    t.join();
    if (got != total)
        std::fprintf(stderr, "short: %zu of %zu bytes\n", got, total);
    return got / secs;
}

// The program thread's CPU time in seconds.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Flood {
    double answeredSeconds = 0; // until every answer was read
    double cpuSeconds = 0;      // of the program's thread meanwhile
    double queryWaitSeconds = 0;
    bool complete = false;
};

Flood optionFlood(size_t commands) {
    using Clock = std::chrono::steady_clock;
    Peer peer;
    const std::string query = "\x1fzeladdin\x1f";
    std::atomic<bool> allAnswered{false};
    std::atomic<bool> done{false};
    Clock::time_point start, answered, asked, replied; // read once the host thread has ended
    std::thread host([&] {
        const int fd = ::accept(peer.listenFd, nullptr, nullptr);
        std::thread reader([&] {
            const size_t answers = commands * 3;
            std::string got;
            std::string buf(64 * 1024, '\0');
            while (got.find("ZEL CLIENT") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                got.append(buf.data(), static_cast<size_t>(n));
                if (got.size() >= answers && !allAnswered) {
                    answered = Clock::now();
                    allAnswered = true;
                }
            }
            replied = Clock::now();
            done = true;
        });
        std::string flood;
        for (size_t i = 0; i < commands; ++i)
            flood += "\xff\xfd\x18";
        start = Clock::now();
        for (size_t at = 0; at < flood.size();) {
            const ssize_t w = ::send(fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
            if (w <= 0)
                break;
            at += static_cast<size_t>(w);
        }
        ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
        asked = Clock::now();
        reader.join();
        ::close(fd);
    });
    QTemporaryDir dir;
    const std::string ini = benchIni(dir, peer.port);
    zel::PluginLoader loader(ZEL_BENCH_BIN_DIR);
    auto clock = zel::makeQtClock();
    Flood out;
    {
        zel::Session session(*clock,
                             [&](const std::string& id) { return loader.createPlugin(id); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done)
                QCoreApplication::quit();
        });
        poll.start(1);
        const double cpu0 = threadCpuSeconds();
        session.start("Bench", ini);
        QCoreApplication::exec();
        out.cpuSeconds = threadCpuSeconds() - cpu0;
        session.shutdown();
    }
    host.join();
    out.complete = allAnswered;
    out.answeredSeconds = std::chrono::duration<double>(answered - start).count();
    out.queryWaitSeconds = std::chrono::duration<double>(replied - asked).count();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    size_t total = megabytes << 20;
    const double mb = 1024.0 * 1024.0;
    plainRecv(total / 8); // warm up
    double plain = plainRecv(total);
    double sock = throughCSocket(total, false);
    double path = throughCSocket(total, true);
    double session = throughSession(total);
    std::printf("loopback, %zu MiB each\n", megabytes);
    std::printf("  plain recv loop          %9.1f MiB/s\n", plain / mb);
    std::printf("  CSocket                  %9.1f MiB/s  (%.2f of plain)\n", sock / mb,
                sock / plain);
    std::printf("  + refusal + per-byte call%9.1f MiB/s  (%.2f of plain)\n", path / mb,
                path / plain);
    std::printf("  session receive path     %9.1f MiB/s  (%.2f of plain)\n", session / mb,
                session / plain);
    const Flood flood = optionFlood(1u << 20);
    std::printf("option flood, 1 Mi commands (3 MiB)%s\n", flood.complete ? "" : " (incomplete)");
    std::printf("  every answer read after  %9.2f s\n", flood.answeredSeconds);
    std::printf("  program thread CPU       %9.2f s\n", flood.cpuSeconds);
    std::printf("  query behind it answered %9.3f s after it was sent\n", flood.queryWaitSeconds);
    return 0;
}
