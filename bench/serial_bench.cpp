// Bytes per second through the serial line on a pseudo-terminal pair,
// beside plain loops on a pair of the same kind in the same run.
//
//   bench_serial [megabytes]   (default 64)
//
// "in": the far end writes, the line reads (notifier, read, takeInput);
// the peer is a blocking read loop on the terminal side. "out": the line
// writes everything at once and sends it as the device takes it; the peer
// is a blocking write loop. The far end is a thread that writes or reads in
// blocking 64 KiB steps in every case.
#include "bench/PtyBench.h"
#include "platform/serial/SerialLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using ptybench::block;
using ptybench::farWriter;
using ptybench::openRaw;
using ptybench::Pair;
using ptybench::plainIn;
using ptybench::settings;

std::thread farReader(int fd, size_t total) {
    return std::thread([fd, total] {
        std::string buf(64 * 1024, '\0');
        for (size_t got = 0; got < total;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0)
                return;
            got += static_cast<size_t>(n);
        }
    });
}

double plainOut(size_t total) {
    Pair p;
    const int fd = openRaw(p.slave);
    const std::string b = block();
    QElapsedTimer t;
    t.start();
    std::thread r = farReader(p.master, total);
    for (size_t sent = 0; sent < total;) {
        const ssize_t n = ::write(fd, b.data(), std::min(b.size(), total - sent));
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    r.join();
    const double secs = t.nsecsElapsed() / 1e9;
    ::close(fd);
    return secs;
}

double lineIn(zel::Clock& clock, const QString& locks, size_t total) {
    Pair p;
    zel::serial::SerialLineOptions o;
    o.lockFolder = locks.toStdString();
    zel::serial::SerialLine line(clock, o);
    if (line.open(p.slave, settings()) != zel::serial::OpenResult::opened)
        return -1;
    size_t got = 0;
    line.setOnInput([&] {
        got += line.takeInput().size();
        if (got >= total)
            QCoreApplication::quit();
    });
    QElapsedTimer t;
    t.start();
    std::thread w = farWriter(p.master, total);
    QCoreApplication::exec();
    const double secs = t.nsecsElapsed() / 1e9;
    w.join();
    return secs;
}

double lineOut(zel::Clock& clock, const QString& locks, size_t total) {
    Pair p;
    zel::serial::SerialLineOptions o;
    o.lockFolder = locks.toStdString();
    o.outputBound = total + 1; // measured whole; the bound is not the subject
    zel::serial::SerialLine line(clock, o);
    if (line.open(p.slave, settings()) != zel::serial::OpenResult::opened)
        return -1;
    const std::string b = block();
    std::string all;
    while (all.size() < total)
        all += b.substr(0, std::min(b.size(), total - all.size()));
    QElapsedTimer t;
    t.start();
    std::thread r = farReader(p.master, total);
    line.write(all);
    while (line.pendingOutput() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.join();
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const size_t total = mb << 20;
    QTemporaryDir locks;
    auto clock = zel::makeQtClock();
    const double pIn = plainIn(total);
    const double lIn = lineIn(*clock, locks.path(), total);
    const double pOut = plainOut(total);
    const double lOut = lineOut(*clock, locks.path(), total);
    auto rate = [&](double secs) { return secs > 0 ? total / secs / (1 << 20) : 0.0; };
    std::printf("serial line on a pseudo-terminal pair, %zu MiB each way\n", mb);
    std::printf("in:  plain read loop %8.1f MiB/s, SerialLine %8.1f MiB/s, line at %.2f of the "
                "plain rate\n",
                rate(pIn), rate(lIn), lIn > 0 ? pIn / lIn : 0.0);
    std::printf("out: plain write loop %7.1f MiB/s, SerialLine %8.1f MiB/s, line at %.2f of the "
                "plain rate\n",
                rate(pOut), rate(lOut), lOut > 0 ? pOut / lOut : 0.0);
    return 0;
}
