// Measures what host-filled menus cost in memory: the host opens 100 extra
// screens and fills each one's Knowledge Base menu with 256 entries, once
// with short entries and once with entries of 30 KB (a 15 KB address and a
// 15 KB caption). Each run is a child process of its own, so the figures do
// not share a heap; each prints the growth of the resident set while the
// entries arrive, in real terminal windows.
//
// Run headless: QT_QPA_PLATFORM=offscreen
// FONTCONFIG_FILE=testsupport/fonts.conf QT_FONT_DPI=96 bench/termmenus_bench
#include "terminal/clsTerminal.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/EscStream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using zel::term::frmTerm;

namespace {

constexpr int kScreens = 100;
constexpr int kEntries = 256;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void run(int argc, char** argv, size_t half, const char* label) {
    QApplication app(argc, argv);
    auto parent = zel::makeObject<FakeClientParent>();
    auto terminal = zel::makeObject<zel::term::clsTerminal>(
        zel::term::TerminalWindowFactory([] { return std::make_unique<frmTerm>(zel::qtClock()); }));
    zel::IClientParent* p = parent.get();
    terminal->SetClientParent(&p);
    terminal->InitializeClass();
    terminal->OnConnection();
    EscStream stream(*terminal.get());

    const std::string address = "http://host.example/" + std::string(half, 'a');
    const std::string caption(half, 'c');
    std::string screen = "\x1b\x08NS\r";
    for (int k = 0; k < kEntries; ++k) {
        screen += "\x1fKB " + address + "," + caption + "\x1f";
    }
    const long before = residentKiB();
    QElapsedTimer t;
    t.start();
    for (int s = 0; s < kScreens; ++s) {
        stream.feedChunk(screen);
    }
    const double seconds = t.elapsed() / 1000.0;
    const long after = residentKiB();
    const double receivedMb = static_cast<double>(screen.size()) * kScreens / (1 << 20);
    std::printf("%-6s entries of %6zu bytes: %8.1f MiB received in %6.2f s, resident set "
                "grew by %8.1f MiB\n",
                label, address.size() + caption.size(), receivedMb, seconds,
                (after - before) / 1024.0);
    std::fflush(stdout);
    terminal->DestroyClass();
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform's notices (no raise(), no keyboard grab) are
    // not figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const struct {
        size_t half;
        const char* label;
    } runs[] = {{8, "short"}, {15 * 1024, "30 KB"}};
    for (const auto& r : runs) {
        const pid_t child = fork();
        if (child == 0) {
            run(argc, argv, r.half, r.label);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
