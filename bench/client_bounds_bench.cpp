// The real zelclient against two hostile hosts, measured from outside:
//
//   client_bounds_bench flood [SECONDS] [ZELCLIENT]
//       a host that sends add-in queries as fast as the client takes them
//       and never reads a reply: the client's resident memory each second.
//   client_bounds_bench bigini [MEGABYTES] [ZELCLIENT]
//       a term.ini of that size (default 20): the time from the start to
//       the connection, and from the first add-in query to its answer,
//       beside the same with a small term.ini.
//
// ZELCLIENT defaults to the zelclient beside the plug-ins of this build;
// giving another lets the same run measure an older build. The client runs
// with its terminal and slave-print plug-ins on the offscreen platform.
#include "bench/ProgramBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd); }
    int accept(int ms) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

long residentKiB(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string profile(uint16_t port) {
    return "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n[Bench]\nIP=127.0.0.1\n"
           "Port=" +
           std::to_string(port) + "\n";
}

void startClient(QProcess& proc, const QString& program, const QString& home) {
    proc.setProcessEnvironment(programbench::programEnvironment());
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(program, {"--home", home, "Bench"});
    proc.waitForStarted(10000);
}

void stopClient(QProcess& proc) {
    proc.terminate();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished();
    }
}

int flood(int seconds, const QString& program) {
    Listener host;
    QTemporaryDir home;
    std::ofstream(home.filePath("term.ini").toStdString()) << profile(host.port);
    QProcess proc;
    startClient(proc, program, home.path());
    const int fd = host.accept(10000);
    if (fd < 0) {
        std::fprintf(stderr, "the client did not connect\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::atomic<bool> stop{false};
    std::atomic<size_t> sent{0};
    std::thread writer([&] {
        std::string block;
        while (block.size() < 65536)
            block += "\x1fzeladdin\x1f";
        while (!stop) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
    });
    std::printf("flood: queries sent, replies never read\n  s   MiB sent   client RSS MiB\n");
    const long start = residentKiB(proc.processId());
    long peak = start;
    for (int s = 0; s <= seconds; ++s) {
        const long rss = residentKiB(proc.processId());
        peak = std::max(peak, rss);
        std::printf("%3d %10.1f %16.1f\n", s, sent / 1048576.0, rss / 1024.0);
        std::fflush(stdout);
        if (s < seconds)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    stop = true;
    writer.join();
    std::printf("start %.1f MiB, peak %.1f MiB over %d s\n", start / 1024.0, peak / 1024.0,
                seconds);
    ::close(fd);
    stopClient(proc);
    return 0;
}

// Milliseconds to connect, then to answer an add-in query, for one term.ini.
bool connectAndAnswer(const QString& program, size_t padBytes, double& connectMs,
                      double& answerMs) {
    Listener host;
    QTemporaryDir home;
    {
        std::ofstream ini(home.filePath("term.ini").toStdString(), std::ios::binary);
        ini << profile(host.port);
        // Sections nobody reads, after the ones that are read.
        std::string line = "Padding=" + std::string(90, 'x') + "\n";
        for (size_t written = 0, n = 0; written < padBytes; ++n) {
            if (n % 1000 == 0) {
                const std::string header = "[Pad" + std::to_string(n / 1000) + "]\n";
                ini << header;
                written += header.size();
            }
            ini << line;
            written += line.size();
        }
    }
    QProcess proc;
    QElapsedTimer t;
    t.start();
    startClient(proc, program, home.path());
    const int fd = host.accept(120000);
    connectMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (fd < 0) {
        stopClient(proc);
        return false;
    }
    // The client reads its terminal settings as the first window opens:
    // the query goes once that has settled, and its answer is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string query = "\x1fzeladdin\x1f";
    QElapsedTimer a;
    a.start();
    ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    while (got.find("ZEL ADDIN SLAVE") == std::string::npos && a.elapsed() < 120000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    answerMs = static_cast<double>(a.nsecsElapsed()) / 1e6;
    ::close(fd);
    stopClient(proc);
    return got.find("ZEL ADDIN SLAVE") != std::string::npos;
}

int bigIni(int megabytes, const QString& program) {
    std::printf("term.ini size    connect ms   add-in answer ms\n");
    for (size_t pad : {size_t(0), static_cast<size_t>(megabytes) << 20}) {
        double connectMs = 0, answerMs = 0;
        const bool ok = connectAndAnswer(program, pad, connectMs, answerMs);
        std::printf("%9.1f MiB %12.0f %18.0f%s\n", pad / 1048576.0, connectMs, answerMs,
                    ok ? "" : "  (no answer)");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    const QString program =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(ZEL_BENCH_BIN_DIR "/zelclient");
    if (mode == "flood")
        return flood(amount > 0 ? amount : 30, program);
    if (mode == "bigini")
        return bigIni(amount > 0 ? amount : 20, program);
    std::fprintf(stderr, "usage: %s flood [SECONDS] [ZELCLIENT] | bigini [MEGABYTES] [ZELCLIENT]\n",
                 argv[0]);
    return 2;
}
