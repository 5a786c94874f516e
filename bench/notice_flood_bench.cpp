// What a flood of notices costs the user interface while a notice box is
// open. One host read of N file-open commands for a file that is not
// there, through the program's receive path into the real spreadsheet
// plug-in with its real notifier (offscreen): each command gives a notice,
// the first opens the box and the rest are counted in it. The read is one
// hold of the event loop; after it the loop runs for a second, in which the
// box's count is brought up to date. Printed: the read's hold and the
// longest hold in the second after it. Standard error, where every notice
// goes, is sent to /dev/null while it runs. Nothing is asserted.
//
// Usage: notice_flood_bench [N ...]   (default 1000 4000 16000)
#include "host/core/ReceivePath.h"
#include "spreadsheet/cExcel.h"
#include "testsupport/QuietPlugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class BenchServices : public zel::ReceiveServices {
public:
    BenchServices() { clock_.start(); }
    void sendTermData(std::string&) override {}
    void logReceivedByte(uint8_t) override {}
    std::string clientVersion() override { return "1.0.1"; }
    int64_t monotonicMs() override { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
};

struct Holds {
    double readMs = 0;
    double laterMs = 0;
    std::string count; // what the box says at the end
};

Holds run(int n) {
    zel::PluginTable table;
    BenchServices services;
    zel::ReceivePath path(table, services);
    auto terminal = zel::makeObject<zeltest::QuietPlugin>("TERM", "Terminal");
    auto excel = zel::makeObject<zel::sheet::cExcel>(zel::sheet::productionServices());
    for (zel::IClientMain* m : {static_cast<zel::IClientMain*>(terminal.get()),
                                static_cast<zel::IClientMain*>(excel.get())}) {
        const int i = table.add(zel::ZelPtr<zel::IClientMain>(m));
        m->get_ClientReceive(table.at(i).receiver.put());
    }
    path.BuildEscTrees();
    path.ResetEscMatch(true);

    std::string read;
    for (int i = 0; i < n; ++i)
        read += "\x1fXLSOPEN C:\\nothere.xlsx\x1f";
    Holds h;
    QElapsedTimer t;
    t.start();
    path.receiveChunk(read);
    h.readMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000) {
        t.restart();
        QApplication::processEvents(QEventLoop::AllEvents);
        h.laterMs = std::max(h.laterMs, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            h.count = box->informativeText().left(32).toStdString();
            box->close();
        }
    excel->DestroyClass();
    path.DestroyEscTrees();
    table.releaseAll();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home; // the drive folders the file is looked for in
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 4000, 16000};
    std::printf("%8s %14s %22s   %s\n", "notices", "read held", "longest hold after", "box");
    for (int n : sizes) {
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        const Holds h = run(n);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(null);
        ::close(saved);
        std::printf("%8d %11.1f ms %19.1f ms   %s...\n", n, h.readMs, h.laterMs, h.count.c_str());
        std::fflush(stdout);
    }
    return 0;
}
