// What slave printing costs, in three parts. Nothing is asserted.
//
// 1. A print job's bytes reaching its spool file through the plug-in's
//    ReceiveData (one call per byte, as the receive path delivers them),
//    beside the same bytes written one fputc at a time to a buffered stdio
//    file in the same folder.
// 2. A job whose spool file cannot be created (the spool folder is
//    missing): the cost of taking its bytes, beside the same job with a
//    good folder.
// 3. The real zelclient (terminal and slave-print plug-ins) against the
//    simulated host sending many print jobs that all fail (the print
//    server's port is closed): the time until the last failure has been
//    told, the program's peak memory, and how long SIGTERM then takes to
//    end it, with its exit status.
//
// Usage: slave_spool_bench [job MiB] [broken-folder job MiB] [failed jobs]
//        (defaults 64, 4, 1000; 0 skips a part)
#include "bench/ProgramBench.h"
#include "platform/spooler/PrintQueue.h"
#include "platform/spooler/PrintSpooler.h"
#include "slave/clsSpooler.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using zel::simhost::SimHostProcess;

namespace {

using Clock = std::chrono::steady_clock;

class CountingNotifier : public zel::slave::Notifier {
public:
    void show(const zel::notify::Notice&) override { ++count; }
    int count = 0;
};

struct Parent : zel::ZelObject<zel::IClientParent> {
    std::string ini;
    zel::Status SendString(const std::string&) noexcept override { return zel::kOk; }
    zel::Status SendByte(uint8_t) noexcept override { return zel::kOk; }
    zel::Status CloseConnection() noexcept override { return zel::kOk; }
    zel::Status SendBreak() noexcept override { return zel::kOk; }
    zel::Status WriteLog(const std::string&) noexcept override { return zel::kOk; }
    zel::Status get_ConnectionName(std::string* r) noexcept override {
        *r = "Default";
        return zel::kOk;
    }
    zel::Status get_IniFile(std::string* r) noexcept override {
        *r = ini;
        return zel::kOk;
    }
    zel::Status SendCommand(const std::string&) noexcept override { return zel::kOk; }
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string jobBytes(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('A' + i % 26);
    return data;
}

// A plug-in on the file-backed spooler, printing at once (no worker).
struct BenchPlugin {
    BenchPlugin(const std::string& dir, const std::string& spoolFolder) {
        std::ofstream(dir + "/term.ini") << "[Printer]\nPrinterName=bench\n";
        zel::slave::SlaveServices s;
        auto spooler = std::make_shared<zel::platform::FilePrintSpooler>(
            dir, std::vector<std::string>{"bench"}, "bench");
        s.printer.spooler = spooler;
        s.printer.queue = zel::platform::PrintQueue::immediate(spooler);
        s.printer.tempFolder = spoolFolder;
        s.notifier = notifier;
        plugin = zel::makeObject<zel::slave::clsSpooler>(s);
        parent->ini = dir + "/term.ini";
        zel::IClientParent* raw = parent.get();
        plugin->SetClientParent(&raw);
    }
    ~BenchPlugin() { plugin->DestroyClass(); }
    // The stream taken, the job's bytes, the stream given back.
    void job(const std::string& data) {
        int32_t result = 0;
        zel::EscArgs args{""};
        plugin->EscTreeProcess(1, &args, &result);
        plugin->ReceiveStart();
        for (char c : data)
            plugin->ReceiveData(static_cast<uint8_t>(c));
        plugin->ReceiveEnd();
        plugin->EscTreeProcess(2, &args, &result);
    }
    std::shared_ptr<CountingNotifier> notifier = std::make_shared<CountingNotifier>();
    zel::ZelPtr<Parent> parent = zel::makeObject<Parent>();
    zel::ZelPtr<zel::slave::clsSpooler> plugin;
};

void spoolThroughput(const std::string& dir, size_t size) {
    const std::string data = jobBytes(size);
    auto t0 = Clock::now();
    FILE* f = std::fopen((dir + "/peer.tmp").c_str(), "wb");
    for (char c : data)
        std::fputc(c, f);
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
    auto t1 = Clock::now();

    BenchPlugin b(dir, dir);
    auto t2 = Clock::now();
    b.job(data);
    auto t3 = Clock::now();
    b.plugin->OnClose(); // closes the spool file (flush, fsync) and outputs the job
    auto t4 = Clock::now();

    double peer = seconds(t0, t1), spool = seconds(t2, t3), close = seconds(t3, t4);
    double mb = static_cast<double>(size) / (1 << 20);
    std::printf("1. job of %.0f MiB\n", mb);
    std::printf("   fputc peer:          %8.3f s  %8.1f MiB/s\n", peer, mb / peer);
    std::printf("   ReceiveData spool:   %8.3f s  %8.1f MiB/s  (ratio to peer %.2f)\n", spool,
                mb / spool, spool / peer);
    std::printf("   close and output:    %8.3f s  (file-backed spooler copy)\n", close);
}

void brokenSpoolFolder(const std::string& dir, size_t size) {
    const std::string data = jobBytes(size);
    BenchPlugin good(dir, dir);
    auto t0 = Clock::now();
    good.job(data);
    auto t1 = Clock::now();
    BenchPlugin broken(dir, dir + "/missing");
    auto t2 = Clock::now();
    broken.job(data);
    auto t3 = Clock::now();
    double mb = static_cast<double>(size) / (1 << 20);
    std::printf("2. job of %.1f MiB, spool folder missing\n", mb);
    std::printf("   good folder:         %8.3f s\n", seconds(t0, t1));
    std::printf("   missing folder:      %8.3f s  (ratio to good %.2f, %d notice(s))\n",
                seconds(t2, t3), seconds(t2, t3) / seconds(t0, t1), broken.notifier->count);
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

long peakKiB(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void failedJobsAndExit(int jobs) {
    std::string script;
    for (int i = 0; i < jobs; ++i)
        script += "send \\e[5ijob " + std::to_string(i) + "\\r\\n\\e[4i\\e\\x08K1\\r\n";
    SimHostProcess host(script, 1);
    if (!host.started()) {
        std::printf("3. skipped: zelsimhost did not start\n");
        return;
    }
    QTemporaryDir home;
    QDir(home.path()).mkdir("spool");
    std::ofstream(home.filePath("term.ini").toStdString())
        << "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n"
        << "[Bench]\nIP=127.0.0.1\nPort=" << host.port() << "\nConnectType=1\n"
        << "[Printer]\nPrinterName=nowhere\nSpoolType=0\n";
    QProcess client;
    QProcessEnvironment env = programbench::programEnvironment();
    env.insert("TMPDIR", home.filePath("spool"));
    env.insert("CUPS_SERVER", "127.0.0.1:" + QString::number(closedPort()));
    client.setProcessEnvironment(env);
    const QString bin = programbench::programPath();
    QElapsedTimer t;
    t.start();
    client.start(bin, {"--home", home.path(), "Bench"});
    if (!client.waitForStarted(10000)) {
        std::printf("3. skipped: cannot start %s\n", qPrintable(bin));
        return;
    }
    int told = 0;
    while (told < jobs && client.state() == QProcess::Running && t.elapsed() < 600000) {
        client.waitForReadyRead(200);
        told += client.readAllStandardError().count("zelcltslave: ");
    }
    double allTold = t.elapsed() / 1000.0;
    long peak = peakKiB(client.processId());
    t.restart();
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    bool ended = client.waitForFinished(600000);
    double exitTime = t.elapsed() / 1000.0;
    std::printf("3. %d failed jobs through zelclient\n", jobs);
    std::printf("   notices on stderr:   %8d      after %.3f s\n", told, allTold);
    std::printf("   peak memory:         %8.1f MiB\n", peak / 1024.0);
    std::printf("   SIGTERM to exit:     %8.3f s  (%s, status %d)\n", exitTime,
                ended ? "ended" : "still running", client.exitCode());
    if (!ended)
        client.kill();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) << 20 : 64u << 20;
    const size_t broken = argc > 2 ? std::strtoull(argv[2], nullptr, 10) << 20 : 4u << 20;
    const int failed = argc > 3 ? std::atoi(argv[3]) : 1000;
    const zeltest::TempFolder temp("zelspoolbench", "/tmp");
    if (!temp.made())
        return 1;
    const std::string& dir = temp.path();
    if (size > 0)
        spoolThroughput(dir, size);
    if (broken > 0)
        brokenSpoolFolder(dir, broken);
    if (failed > 0)
        failedJobsAndExit(failed);
    return 0;
}
