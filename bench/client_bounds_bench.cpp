// The real zelclient against two hostile hosts, measured from outside:
//
//   client_bounds_bench flood [SECONDS] [ZELCLIENT]
//       a host that sends add-in queries as fast as the client takes them
//       and never reads a reply: the client's resident memory each second.
//   client_bounds_bench bigini [MEGABYTES] [ZELCLIENT]
//       a term.ini of that size (default 20): the time from the start to
//       the connection, and from the first add-in query to its answer,
//       beside the same with a small term.ini (a term.ini past 1 MiB is
//       not read, so the client does not connect then).
//   client_bounds_bench sections [CAP SECONDS] [ZELCLIENT]
//       the five plug-ins and a profile, then sections "[hex]" up to the
//       bound of lines read (65536), and up to just under 64 MiB: against
//       the simulated host, the time from the start to the terminal's
//       first answer and to the answer of an add-in query, the peak
//       resident memory, and how long a termination signal takes to end
//       the program, sent once started up and sent as soon as the program
//       handles it (while it reads term.ini). Each wait is capped (default
//       300 s).
//
// ZELCLIENT defaults to the zelclient beside the plug-ins of this build;
// giving another lets the same run measure an older build. The client runs
// with its terminal and slave-print plug-ins on the offscreen platform.
#include "bench/ProgramBench.h"
#include "tools/simhost/SimHostProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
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

// A process's figure from /proc/PID/status ("VmHWM", "SigCgt"), as text.
std::string statusField(qint64 pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(field.size() + 1);
    return {};
}

bool handlesTerm(qint64 pid) {
    const std::string mask = statusField(pid, "SigCgt");
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (SIGTERM - 1)) & 1);
}

// The five plug-ins and a profile pointed at the port, then sections
// "[hex]" until the file has `lines` lines or `bytes` bytes.
std::string sectionsIni(int port, size_t lines, size_t bytes) {
    std::string ini = "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler:1\n"
                      "3=zelcltmsg.clsMsg:2\n4=zelclexcel.cExcel:1\n5=zelcltrental.clsFormSpool:1\n"
                      "[Bench]\nConnectType=1\nIP=127.0.0.1\nPort=" +
                      std::to_string(port) + "\n";
    char section[24];
    size_t count = 10;
    for (unsigned n = 0; count < lines && ini.size() < bytes; ++n, ++count)
        ini.append(section,
                   static_cast<size_t>(std::snprintf(section, sizeof section, "[%x]\n", n)));
    return ini;
}

struct SectionsRun {
    double firstMs = -1, addinMs = -1, termMs = -1; // -1: did not come
    long peakKiB = -1;
    bool refused = false; // the program said it cannot read term.ini
};

// One start on the profile followed by body: the host logs on (the terminal answers with
// its INIT command), then asks for the add-in list. With early, the signal
// goes as soon as the program handles it; else once the add-in answer has
// come (or the program said it cannot read term.ini, or the cap passed).
SectionsRun sectionsRun(const QString& program, const std::string& body, bool early, qint64 capMs) {
    SectionsRun r;
    zel::simhost::SimHostProcess host("timeout " + std::to_string(capMs) +
                                          "\nsend \\e\\x08L1\\r\nexpect \\x1fINIT\\x1f\n"
                                          "send \\x1fzeladdin\\x1f\nexpect ZEL CLIENT\n",
                                      1);
    QTemporaryDir home;
    std::ofstream(home.filePath("term.ini").toStdString(), std::ios::binary)
        << sectionsIni(host.port(), 0, 0) << body;
    QProcess proc;
    proc.setProcessEnvironment(programbench::programEnvironment());
    QElapsedTimer t;
    t.start();
    proc.start(program, {"--home", home.path(), "Bench"});
    proc.waitForStarted(10000);
    const qint64 pid = proc.processId();
    std::string errors;
    auto refused = [&] {
        proc.waitForReadyRead(1);
        errors += proc.readAllStandardError().toStdString();
        return programbench::contains(errors, "(or it cannot be read): no connection");
    };
    if (early) {
        programbench::until([&] { return handlesTerm(pid); }, capMs);
    } else {
        const qint64 first = programbench::until(
            [&] { return programbench::contains(host.recorded(), "\x1fINIT\x1f") || refused(); },
            capMs);
        r.refused = refused();
        if (first >= 0 && !r.refused) {
            r.firstMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (programbench::until(
                    [&] { return programbench::contains(host.recorded(), "ZEL CLIENT"); }, capMs) >=
                0)
                r.addinMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        }
    }
    // The peak goes on being read until the program has ended: a signal
    // sent while it reads term.ini finds it before its highest.
    r.peakKiB = std::atol(statusField(pid, "VmHWM").c_str());
    QElapsedTimer term;
    term.start();
    proc.terminate();
    while (!proc.waitForFinished(5) && term.elapsed() < capMs)
        r.peakKiB = std::max(r.peakKiB, std::atol(statusField(pid, "VmHWM").c_str()));
    if (proc.state() == QProcess::NotRunning) {
        r.termMs = static_cast<double>(term.nsecsElapsed()) / 1e6;
    } else {
        proc.kill();
        proc.waitForFinished();
    }
    return r;
}

std::string ms(double v) {
    char b[32];
    std::snprintf(b, sizeof b, v < 0 ? "-" : "%.0f", v);
    return b;
}

int sections(int capSeconds, const QString& program) {
    const qint64 capMs = qint64(capSeconds) * 1000;
    const struct {
        const char* name;
        size_t lines, bytes;
    } files[] = {
        {"profile only", 0, 0},
        {"65536 lines", 65536, size_t(1) << 20},
        {"64 MiB", size_t(-1), (size_t(64) << 20) - (size_t(256) << 10)},
    };
    std::printf("term.ini          MiB   first answer ms  add-in answer ms  peak RSS MiB  "
                "SIGTERM ms | SIGTERM while reading: ms  peak RSS MiB\n");
    for (const auto& f : files) {
        // The port is the host's, known once it runs: the body after the
        // profile is the same for every port.
        const std::string body =
            sectionsIni(0, f.lines, f.bytes).substr(sectionsIni(0, 0, 0).size());
        const SectionsRun settled = sectionsRun(program, body, false, capMs);
        const SectionsRun early = sectionsRun(program, body, true, capMs);
        const double mib =
            static_cast<double>(sectionsIni(0, 0, 0).size() + body.size()) / 1048576.0;
        std::printf("%-14s %7.1f %17s %17s %13.1f %11s | %25s %13.1f%s\n", f.name, mib,
                    ms(settled.firstMs).c_str(), ms(settled.addinMs).c_str(),
                    settled.peakKiB / 1024.0, ms(settled.termMs).c_str(), ms(early.termMs).c_str(),
                    early.peakKiB / 1024.0, settled.refused ? "  (term.ini refused)" : "");
        std::fflush(stdout);
    }
    return 0;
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
    if (mode == "sections")
        return sections(amount > 0 ? amount : 300, program);
    std::fprintf(stderr,
                 "usage: %s flood [SECONDS] [ZELCLIENT] | bigini [MEGABYTES] [ZELCLIENT] | "
                 "sections [CAP SECONDS] [ZELCLIENT]\n",
                 argv[0]);
    return 2;
}
