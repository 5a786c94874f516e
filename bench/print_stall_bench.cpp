// What a print service that takes connections and never answers costs the
// user, through the real zelclient (terminal, slave-print and form-print
// plug-ins, and the test plug-in that plays the user) against the simulated
// host. Nothing is asserted.
//
// For each print path the host first asks the user plug-in for a report,
// then starts the path, then asks for a second report: the user plug-in
// answers each from the event loop, so the time between the two answers
// is how long the user interface was held up (the interval the host's
// bytes, the keys and the repaints wait). Then SIGTERM, and how long the
// program takes to end. The slave-print case holds a job (default bound,
// 30 s) and measures only the end.
//
// Usage: print_stall_bench [cap seconds]   (default 180: a wait longer than
//        that is shown as "> cap" and the program is killed)
#include "bench/ProgramBench.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "tools/simhost/SimHostProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using programbench::contains;
using programbench::until;
using zel::simhost::SimHostProcess;

namespace {

const std::string kForm = "TEXT\\x1din:1\\x1din:1\\x1d\\x1d\\x1d\\x1d\\x1dA form\\r\\n"
                          "BOX\\x1din:1\\x1din:2\\x1din:3\\x1din:1\\r\\n";

struct Path {
    const char* what;
    std::string script;
    bool slave = false;
};

std::string seconds(qint64 ms, int capMs) {
    char text[64];
    if (ms < 0)
        std::snprintf(text, sizeof text, ">%8.1f s", capMs / 1000.0);
    else
        std::snprintf(text, sizeof text, "%9.3f s", ms / 1000.0);
    return text;
}

void run(const Path& p, int capMs) {
    zeltest::StallingServer silent;
    SimHostProcess host(p.script, 1);
    if (!host.started() || silent.port() <= 0) {
        std::printf("%-32s skipped: no simulated host or silent server\n", p.what);
        return;
    }
    QTemporaryDir home;
    std::ofstream(home.filePath("term.ini").toStdString())
        << "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n"
        << "3=zelcltrental.clsFormSpool\n4=zeltestui.clsUiDriver\n"
        << "[Bench]\nIP=127.0.0.1\nPort=" << host.port() << "\nConnectType=1\n"
        << "[Printer]\nPrinterName=zelheld\nSpoolType=0\n";
    QProcess client;
    QProcessEnvironment env = programbench::programEnvironment();
    env.insert("TMPDIR", home.path());
    env.insert("CUPS_SERVER", QString::fromStdString(silent.server()));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString bin = programbench::programPath();
    client.start(bin, {"--home", home.path(), "Bench"});
    if (!client.waitForStarted(10000)) {
        std::printf("%-32s skipped: cannot start %s\n", p.what, qPrintable(bin));
        return;
    }
    qint64 held = 0;
    if (p.slave) {
        until([&] { return silent.accepted() >= 1; }, capMs);
    } else {
        until([&] { return contains(host.recorded(), "start windows="); }, 30000);
        held = until([&] { return contains(host.recorded(), "turned windows="); }, capMs);
    }
    // The program has had time to install its signal handler by now.
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    const bool ended = client.waitForFinished(capMs);
    const qint64 end = ended ? t.elapsed() : -1;
    if (!ended) {
        client.kill();
        client.waitForFinished();
    }
    const std::string seen = host.recorded();
    std::printf("%-32s UI held %s   SIGTERM to exit %s  (status %d%s)\n", p.what,
                p.slave ? "      --  " : seconds(held, capMs).c_str(), seconds(end, capMs).c_str(),
                ended ? client.exitCode() : -1,
                contains(seen, "no-button") || contains(seen, "no-item") ? ", not reached" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int capMs = (argc > 1 ? std::atoi(argv[1]) : 180) * 1000;
    const std::string report = "send \\x1fUI report start\\x1f\nexpect start\n";
    const std::string turned = "send \\x1fUI report turned\\x1f\n";
    const Path paths[] = {
        {"form printed straight away", report +
                                           "send \\x1f"
                                           "FCPRT\\x1f" +
                                           kForm +
                                           "\\x1f"
                                           "FCOFF\\x1f\n" +
                                           turned},
        {"preview's Print button", "send \\x1f"
                                   "FCON\\x1f" +
                                       kForm +
                                       "\\x1f"
                                       "FCOFF\\x1f\n" +
                                       report + "send \\x1fUI button cmdPrint\\x1f\n" + turned},
        {"Set Specific Printer",
         report + "send \\x1fUI menu first Set Specific Printer\\x1f\n" + turned},
        {"slave job held", "send \\e[5iHELD JOB\\r\\n\\e[4i\\e\\x08K1\\r\n", true},
    };
    std::printf("print service that never answers (cap %d s)\n", capMs / 1000);
    for (const Path& p : paths)
        run(p, capMs);
    return 0;
}
