// What a slow print service costs the user: the real zelclient (terminal,
// form-print and the test plug-in that plays the user) against the
// simulated host, with libcups pointed at a relay in front of a private
// cupsd that holds every answer back for a while. Nothing is asserted.
//
// keys: the preview's Print button and Set Specific Printer. Meanwhile the
//   host asks the user plug-in for a report every 100 ms; the plug-in
//   answers from the event loop, so the longest wait of a report past its
//   100 ms is the longest the keys, the host's bytes and the repaints were
//   held up. Then the printer dialog's OK ("no-button" where the dialog has
//   none by that name), and where the form or the setting went.
// forms: forms printed straight away, all in one write: how many were
//   refused and when, and when each reached the printer, in which order.
// palette: one form printed straight away with 20 pictures cycling four
//   8000 x 4000 8-bit palette PNGs (32 MB decoded each, so all four fit
//   the pictures kept together) after one text: with reports every 100 ms
//   as in keys, the longest wait of a report, the CPU time of the
//   program's user-interface thread, and when the form reached the
//   printer; then, in a run of its own, SIGTERM E ms (4000) after the form
//   and how long the program takes to end. Use a late of 0 for a print
//   service that answers at once.
//
// Usage: print_slow_bench keys|forms|palette [late seconds=5] [forms=10] [cap s=900] [E]
#include "bench/ProgramBench.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "tools/simhost/SimHostProcess.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using programbench::contains;
using programbench::until;
using zel::simhost::SimHostProcess;

namespace {

constexpr int kProbePauseMs = 100;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A form of one record, its text "FORMnn", in the host script's notation.
std::string form(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "FORM%02d", n);
    return "\\x1f"
           "FCPRT\\x1f"
           "TEXT\\x1din:1\\x1din:1\\x1d\\x1d\\x1d\\x1d\\x1d" +
           std::string(text) +
           "\\r\\n"
           "\\x1f"
           "FCOFF\\x1f";
}

// The jobs a listener receives, with the time each arrived.
class Arrivals {
public:
    Arrivals(zeltest::PrinterListener& listener, QElapsedTimer& clock)
        : thread_([this, &listener, &clock] {
              while (!stop_) {
                  if (auto job = listener.receiveJob(std::chrono::seconds(1))) {
                      std::lock_guard<std::mutex> lock(m_);
                      jobs_.push_back({clock.elapsed(), *job});
                  }
              }
          }) {}
    ~Arrivals() {
        stop_ = true;
        thread_.join();
    }
    struct Job {
        qint64 atMs;
        std::string bytes;
    };
    std::vector<Job> jobs() {
        std::lock_guard<std::mutex> lock(m_);
        return jobs_;
    }

private:
    std::mutex m_;
    std::vector<Job> jobs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The words "FORMnn" of a PDF, as pdftotext reads it.
std::string formIn(const std::string& pdf, const QTemporaryDir& dir) {
    const QString path = dir.filePath("job.pdf");
    std::ofstream(path.toStdString(), std::ios::binary) << pdf;
    QProcess p;
    p.start("pdftotext", {path, "-"});
    p.waitForFinished(30000);
    const std::string text = p.readAllStandardOutput().toStdString();
    const size_t at = text.find("FORM");
    return at == std::string::npos ? "?" : text.substr(at, 6);
}

struct Client {
    QProcess process;
    QTemporaryDir home;
    std::string errPath;

    // libcups of the program reaches the slow service (the suite set the
    // environment the program inherits).
    bool start(int hostPort, const std::string& extraIni) {
        std::ofstream(home.filePath("term.ini").toStdString())
            << "[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltrental.clsFormSpool\n"
            << "3=zeltestui.clsUiDriver\n[Bench]\nIP=127.0.0.1\nPort=" << hostPort
            << "\nConnectType=1\n"
            << extraIni;
        QProcessEnvironment env = programbench::programEnvironment();
        env.insert("TMPDIR", home.path());
        process.setProcessEnvironment(env);
        errPath = home.filePath("stderr.txt").toStdString();
        process.setStandardErrorFile(QString::fromStdString(errPath));
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(programbench::programPath(), {"--home", home.path(), "Bench"});
        return process.waitForStarted(10000);
    }
    std::string errors() const { return readFile(errPath); }
    std::string ini() const { return readFile(home.filePath("term.ini").toStdString()); }
    ~Client() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// ---- keys ----

void keys(const char* what, const std::string& action, int late, int probes, int capMs) {
    zeltest::SlowCupsSuite s;
    s.start(std::chrono::seconds(late));
    if (!s.skipReason.empty() || !s.setupError.empty()) {
        std::printf("%-24s skipped: %s%s\n", what, s.skipReason.c_str(), s.setupError.c_str());
        return;
    }
    std::string script = "timeout " + std::to_string(capMs) + "\n" + action;
    for (int i = 0; i < probes; ++i)
        script += "send \\x1fUI report p" + std::to_string(i) + "\\x1f\nexpect p" +
                  std::to_string(i) + " windows\npause " + std::to_string(kProbePauseMs) + "\n";
    script += "send \\x1fUI button printerOk\\x1f\nsend \\x1fUI report done\\x1f\n";
    SimHostProcess host(script, 1);
    Client client;
    if (!host.started() || !client.start(host.port(), "")) {
        std::printf("%-24s skipped: no simulated host or client\n", what);
        return;
    }
    // The time each report came back, seen from here.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> seen;
    while (clock.elapsed() < capMs && client.process.state() == QProcess::Running) {
        const std::string rec = host.recorded();
        while (contains(rec, "p" + std::to_string(seen.size()) + " windows="))
            seen.push_back(clock.elapsed());
        if (contains(rec, "done windows="))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    qint64 longest = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        longest = std::max(longest, seen[i] - seen[i - 1] - kProbePauseMs);
    const std::string rec = host.recorded();
    std::string outcome = contains(rec, "no-button") ? "no OK button" : "OK clicked";
    if (contains(action, "cmdPrint")) {
        Arrivals office(*s.office, clock);
        const qint64 at = until([&] { return !office.jobs().empty(); }, 120000);
        outcome += at < 0 ? ", no job on the default printer within 120 s"
                          : ", the form printed on the default printer";
    } else {
        const std::string ini = client.ini();
        outcome += contains(ini, "PrinterName=zeloffice") ? ", PrinterName=zeloffice written"
                                                          : ", no PrinterName written";
    }
    std::printf("%-24s reports %3zu/%d  longest wait %8.3f s  (%s)\n", what, seen.size(), probes,
                longest / 1000.0, outcome.c_str());
    std::fflush(stdout);
}

// ---- forms ----

void forms(int count, int late, int capMs) {
    zeltest::SlowCupsSuite s;
    s.start(std::chrono::seconds(late));
    if (!s.skipReason.empty() || !s.setupError.empty()) {
        std::printf("forms: skipped: %s%s\n", s.skipReason.c_str(), s.setupError.c_str());
        return;
    }
    std::string all;
    for (int i = 1; i <= count; ++i)
        all += form(i);
    const std::string script = "send \\x1fUI report start\\x1f\nexpect start\nsend " + all + "\n";
    SimHostProcess host(script, 1);
    Client client;
    if (!host.started() || !client.start(host.port(), "")) {
        std::printf("forms: skipped: no simulated host or client\n");
        return;
    }
    QElapsedTimer clock;
    until([&] { return contains(host.recorded(), "start windows="); }, 30000);
    clock.start(); // the forms go out now
    Arrivals office(*s.office, clock);
    std::vector<std::pair<qint64, std::string>> refused;
    size_t refusedSeen = 0;
    while (clock.elapsed() < capMs) {
        const std::string err = client.errors();
        size_t at = 0, n = 0;
        while ((at = err.find("The form could not be printed", at)) != std::string::npos) {
            if (++n > refusedSeen) {
                const size_t end = err.find('\n', at);
                refused.emplace_back(clock.elapsed(), err.substr(at, end - at));
                refusedSeen = n;
            }
            ++at;
        }
        if (int(office.jobs().size() + refused.size()) >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    QTemporaryDir pdfDir;
    const auto jobs = office.jobs();
    std::printf("%d forms, every answer %d s late: %zu printed, %zu refused\n", count, late,
                jobs.size(), refused.size());
    for (const auto& j : jobs)
        std::printf("  printed %s at %7.1f s\n", formIn(j.bytes, pdfDir).c_str(), j.atMs / 1000.0);
    for (const auto& [ms, text] : refused)
        std::printf("  refused at %7.1f s: %s\n", ms / 1000.0, text.c_str());
    std::fflush(stdout);
}

// ---- palette ----

// Four 8000 x 4000 8-bit palette pictures in broad bands of 256 colours,
// big0.png to big3.png in the folder.
void makePalettePictures(const QString& folder) {
    for (int k = 0; k < 4; ++k) {
        QImage img(8000, 4000, QImage::Format_Indexed8);
        QVector<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours.push_back(QColor::fromHsv((k * 90 + i) % 360, 255, 64 + i * 3 / 4).rgb());
        img.setColorTable(colours);
        for (int y = 0; y < img.height(); ++y) {
            uchar* line = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x)
                line[x] = uchar((x / 64 + y / 48) & 255);
        }
        img.save(folder + "/big" + QString::number(k) + ".png", "PNG");
    }
}

// The palette form in the host script's notation.
std::string paletteForm() {
    std::string f = "\\x1f"
                    "FCPRT\\x1f"
                    "TEXT\\x1din:1\\x1din:0.5\\x1d\\x1d\\x1d\\x1d\\x1dPalette\\r\\n";
    for (int i = 0; i < 20; ++i)
        f += "BMP\\x1dC:/big" + std::to_string(i % 4) +
             ".png\\x1din:1\\x1din:" + std::to_string(1 + i % 8) + "\\x1din:2\\x1din:1\\r\\n";
    return f + "\\x1f"
               "FCOFF\\x1f";
}

// The CPU time of a process's main thread (its user-interface thread), in
// seconds; -1 when it cannot be read.
double mainThreadCpu(qint64 pid) {
    const std::string stat =
        readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atoll(f.c_str());
        if (i == 15)
            stime = std::atoll(f.c_str());
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void palette(int late, int capMs, int endAfterMs) {
    zeltest::SlowCupsSuite s;
    s.start(std::chrono::seconds(late));
    if (!s.skipReason.empty() || !s.setupError.empty()) {
        std::printf("palette: skipped: %s%s\n", s.skipReason.c_str(), s.setupError.c_str());
        return;
    }
    QTemporaryDir pictures;
    makePalettePictures(pictures.path());
    const std::string drives = "[Drives]\nC=" + pictures.path().toStdString() + "\n";
    constexpr int kProbes = 150;
    {
        std::string script = "timeout " + std::to_string(capMs) + "\n" +
                             "send \\x1fUI report start\\x1f\nexpect start windows\n" + "send " +
                             paletteForm() + "\n";
        for (int i = 0; i < kProbes; ++i)
            script += "send \\x1fUI report p" + std::to_string(i) + "\\x1f\nexpect p" +
                      std::to_string(i) + " windows\npause " + std::to_string(kProbePauseMs) + "\n";
        SimHostProcess host(script, 1);
        Client client;
        if (!host.started() || !client.start(host.port(), drives)) {
            std::printf("palette: skipped: no simulated host or client\n");
            return;
        }
        QElapsedTimer clock;
        until([&] { return contains(host.recorded(), "start windows="); }, 30000);
        const double cpu0 = mainThreadCpu(client.process.processId());
        clock.start(); // the form goes out now
        Arrivals office(*s.office, clock);
        std::vector<qint64> seen;
        while (clock.elapsed() < capMs && client.process.state() == QProcess::Running) {
            const std::string rec = host.recorded();
            while (contains(rec, "p" + std::to_string(seen.size()) + " windows="))
                seen.push_back(clock.elapsed());
            if (seen.size() >= size_t(kProbes) && !office.jobs().empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double cpu = mainThreadCpu(client.process.processId()) - cpu0;
        qint64 longest = seen.empty() ? -1 : seen[0];
        for (size_t i = 1; i < seen.size(); ++i)
            longest = std::max(longest, seen[i] - seen[i - 1] - kProbePauseMs);
        const auto jobs = office.jobs();
        char printed[64] = "not printed";
        if (!jobs.empty())
            std::snprintf(printed, sizeof printed, "printed at %.2f s", jobs[0].atMs / 1000.0);
        std::printf("palette form, answers %d s late: reports %zu/%d, longest wait %.3f s,"
                    " user-interface thread CPU %.2f s, %s\n",
                    late, seen.size(), kProbes, longest / 1000.0, cpu, printed);
        std::fflush(stdout);
    }
    {
        const std::string script = "timeout " + std::to_string(capMs) + "\n" +
                                   "send \\x1fUI report start\\x1f\nexpect start windows\n" +
                                   "send " + paletteForm() + "\n";
        SimHostProcess host(script, 1);
        Client client;
        if (!host.started() || !client.start(host.port(), drives)) {
            std::printf("palette end: skipped: no simulated host or client\n");
            return;
        }
        until([&] { return contains(host.recorded(), "start windows="); }, 30000);
        QElapsedTimer clock;
        clock.start();
        Arrivals office(*s.office, clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(endAfterMs));
        const bool printedBefore = !office.jobs().empty();
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(client.process.processId()), SIGTERM);
        const bool ended = client.process.waitForFinished(capMs);
        const qint64 end = ended ? t.elapsed() : -1;
        const std::string err = client.errors();
        std::printf("palette form, SIGTERM %.1f s after it: %s %.3f s (status %d)%s%s\n",
                    endAfterMs / 1000.0, ended ? "ended after" : "not ended within",
                    (ended ? end : capMs) / 1000.0, ended ? client.process.exitCode() : -1,
                    printedBefore ? ", the form printed before the signal" : "",
                    contains(err, "ended before the form") ? ", the form told as not printed" : "");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string part = argc > 1 ? argv[1] : "keys";
    const int late = argc > 2 ? std::atoi(argv[2]) : 5;
    const int count = argc > 3 ? std::atoi(argv[3]) : 10;
    const int capMs = (argc > 4 ? std::atoi(argv[4]) : 900) * 1000;
    if (part == "keys") {
        std::printf("print service answering every request %d s late (cap %d s)\n", late,
                    capMs / 1000);
        const std::string form = "send \\x1f"
                                 "FCON\\x1f"
                                 "TEXT\\x1din:1\\x1din:1\\x1d\\x1d\\x1d\\x1d\\x1dA form\\r\\n"
                                 "\\x1f"
                                 "FCOFF\\x1f\n";
        // Enough reports to see the dialog open and more.
        const int probes = 40 * late + 100;
        keys("preview's Print button", form + "send \\x1fUI button cmdPrint\\x1f\n", late, probes,
             capMs);
        keys("Set Specific Printer", "send \\x1fUI menu first Set Specific Printer\\x1f\n", late,
             probes, capMs);
    } else if (part == "palette") {
        palette(late, capMs, argc > 5 ? std::atoi(argv[5]) : 4000);
    } else {
        forms(count, late, capMs);
    }
    return 0;
}
