// Measures how the terminal window's drawing weighs on the byte stream: a
// 16 MiB listing and a 16 MiB stream of full-screen paints are fed in 4 KiB
// chunks, with the event loop turning between chunks as it does when
// receiving, once with the window not drawing and once drawing (paced to
// the display frame, and drawn after every chunk as the worst case). Then
// the time of a whole-screen repaint at 80x25 and 132x50, and the cost of a
// host that opens and closes extra screens over and over at a small and at
// the largest screen size. Each throughput figure is the best of three runs.
//
// Run headless: QT_QPA_PLATFORM=offscreen
// FONTCONFIG_FILE=testsupport/fonts.conf QT_FONT_DPI=96 bench/termdraw_bench [--new-screens]
#include "terminal/HeadlessTerminalWindow.h"
#include "terminal/clsTerminal.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/EscStream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using zel::term::frmTerm;

namespace {

constexpr size_t kStreamBytes = 16u << 20;
constexpr size_t kChunkBytes = 4096;

std::string listingStream() {
    std::string out;
    out.reserve(kStreamBytes + 256);
    for (unsigned line = 0; out.size() < kStreamBytes; ++line) {
        char buf[128];
        const int n = std::snprintf(
            buf, sizeof buf, "%08u  CUSTOMER.MASTER  ACCT-%06u  %-20s  %10.2f  OPEN\r\n", line,
            line * 7 % 1000000, line % 3 ? "SMITH, J" : "JONES, A", (line % 10007) * 1.25);
        out.append(buf, static_cast<size_t>(n));
    }
    out.resize(kStreamBytes);
    return out;
}

std::string paintStream() {
    std::string out;
    out.reserve(kStreamBytes + 4096);
    for (unsigned screen = 0; out.size() < kStreamBytes; ++screen) {
        out += "\x1b[H";
        for (int row = 1; row <= 25; ++row) {
            out += "\x1b[" + std::to_string(row) + ";1H";
            out += "\x1b[" + std::to_string(30 + (row + screen) % 8) + "m";
            out += "\x1b[" + std::to_string(40 + (row * 3 + screen) % 8) + "m";
            for (int col = 0; col < 80; ++col) {
                out += static_cast<char>(col % 10 == 0 ? 0xB3 : 'A' + (row + col + screen) % 26);
            }
        }
    }
    out.resize(kStreamBytes);
    return out;
}

// NoWindow still runs the whole receive side (receive path, matcher,
// terminal plug-in, screen model); only the window is left out.
enum class Mode { NoWindow, DrawingOff, DrawingPaced, DrawingEveryChunk };

const char* modeName(Mode m) {
    switch (m) {
    case Mode::NoWindow:
        return "receive path, matcher and screen model (no window)";
    case Mode::DrawingOff:
        return "window, drawing off";
    case Mode::DrawingPaced:
        return "window, drawing paced to frames";
    case Mode::DrawingEveryChunk:
        return "window, drawing after every chunk";
    }
    return "";
}

struct Result {
    double seconds = 0;
    uint64_t flushes = 0;
    uint64_t cells = 0;
};

Result run(const std::string& stream, Mode mode) {
    auto parent = zel::makeObject<FakeClientParent>();
    frmTerm* window = nullptr;
    auto terminal = zel::makeObject<zel::term::clsTerminal>(
        zel::term::TerminalWindowFactory([&]() -> std::unique_ptr<zel::term::ITerminalWindow> {
            if (mode == Mode::NoWindow) {
                return std::make_unique<zel::term::HeadlessTerminalWindow>();
            }
            auto w = std::make_unique<frmTerm>(zel::qtClock());
            window = w.get();
            return w;
        }));
    zel::IClientParent* p = parent.get();
    terminal->SetClientParent(&p);
    terminal->InitializeClass();
    terminal->OnConnection();
    if (window) {
        window->setWindowState(Qt::WindowNoState);
        window->resize(1024, 768);
        window->setPaintOn(mode != Mode::DrawingOff);
        QApplication::processEvents();
    }
    EscStream feeder(*terminal.get());
    const uint64_t flushes0 = window ? window->flushCount() : 0;
    const uint64_t cells0 = window ? window->cellsDrawn() : 0;
    QElapsedTimer clock;
    clock.start();
    for (size_t at = 0; at < stream.size(); at += kChunkBytes) {
        feeder.feedChunk(stream.substr(at, kChunkBytes));
        if (mode == Mode::DrawingEveryChunk) {
            window->flushDrawing();
        }
        QApplication::processEvents();
    }
    if (window && mode != Mode::DrawingOff) {
        window->flushDrawing(); // the end of the burst
    }
    Result r;
    r.seconds = clock.nsecsElapsed() / 1e9;
    if (window) {
        r.flushes = window->flushCount() - flushes0;
        r.cells = window->cellsDrawn() - cells0;
    }
    terminal->DestroyClass();
    return r;
}

void throughput(const char* name, const std::string& stream) {
    std::printf("\n%s, %zu MiB in %zu-byte chunks\n", name, stream.size() >> 20, kChunkBytes);
    const Mode modes[] = {Mode::NoWindow, Mode::DrawingOff, Mode::DrawingPaced,
                          Mode::DrawingEveryChunk};
    constexpr int kModes = 4;
    run(stream, Mode::NoWindow); // warm-up
    // Rounds of every mode in turn, keeping each mode's best: the machine
    // may be busy with other work, and turns spread that over the modes.
    Result best[kModes];
    for (int round = 0; round < 3; ++round) {
        for (int m = 0; m < kModes; ++m) {
            const Result r = run(stream, modes[m]);
            if (round == 0 || r.seconds < best[m].seconds) {
                best[m] = r;
            }
        }
    }
    const double off = best[1].seconds;
    for (int m = 0; m < kModes; ++m) {
        const Result& r = best[m];
        std::printf("  %-36s %8.1f MiB/s  %7.3f s", modeName(modes[m]),
                    stream.size() / 1048576.0 / r.seconds, r.seconds);
        if (modes[m] == Mode::DrawingPaced || modes[m] == Mode::DrawingEveryChunk) {
            std::printf("  %6.2fx the time of drawing off, %llu drawings, %llu cells drawn",
                        r.seconds / off, static_cast<unsigned long long>(r.flushes),
                        static_cast<unsigned long long>(r.cells));
        }
        std::printf("\n");
    }
}

void repaintTime(int columns, int rows) {
    auto parent = zel::makeObject<FakeClientParent>();
    frmTerm* window = nullptr;
    auto terminal = zel::makeObject<zel::term::clsTerminal>(
        zel::term::TerminalWindowFactory([&]() -> std::unique_ptr<zel::term::ITerminalWindow> {
            auto w = std::make_unique<frmTerm>(zel::qtClock());
            window = w.get();
            return w;
        }));
    zel::IClientParent* p = parent.get();
    terminal->SetClientParent(&p);
    terminal->InitializeClass();
    terminal->OnConnection();
    window->setWindowState(Qt::WindowNoState);
    window->resize(1280, 1024);
    EscStream feeder(*terminal.get());
    feeder.feedChunk("\x1b\x08SIZE " + std::to_string(columns) + "," + std::to_string(rows) + "\r");
    std::string fill;
    for (int r = 1; r <= rows; ++r) {
        fill += "\x1b[" + std::to_string(r) + ";1H\x1b[" + std::to_string(30 + r % 8) + "m";
        for (int c = 0; c < columns; ++c) {
            fill += static_cast<char>(c % 13 == 0 ? 0xC4 : 'a' + (r * 7 + c) % 26);
        }
    }
    feeder.feedChunk(fill.substr(0, fill.size() - 1)); // no scroll at the end
    window->flushDrawing();

    // A change of face renders every glyph anew (fitting, clearing and
    // repainting); later repaints take the glyphs from the cache.
    QElapsedTimer clock;
    clock.start();
    window->setFontFace(1);
    const double cold = clock.nsecsElapsed() / 1e6;
    constexpr int kRounds = 200;
    clock.restart();
    for (int i = 0; i < kRounds; ++i) {
        window->ClearSurface();
        window->RepaintRegion(false);
    }
    const double warm = clock.nsecsElapsed() / 1e6 / kRounds;
    std::printf("  %3dx%-3d  face change with glyphs rendered anew %7.3f ms; repaint %7.3f ms "
                "(font %d pt, cell %dx%d)\n",
                columns, rows, cold, warm, window->ScreenFontSize(), window->cellSize().width(),
                window->cellSize().height());
    terminal->DestroyClass();
}

// Process CPU time in seconds: the new screens' drawing shows in it even
// where the wall time is taken by something else.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// NewScreen and CloseScreen pairs after a Size Screen command. Every new
// screen takes the kept size. Apart, each pair is two received chunks with
// the event loop turning after each, as a host that opens a screen, waits
// and closes it does (the new screen's first frame may come between);
// together, a pair is one chunk.
void newScreenPairs(int columns, int rows, int pairs, bool apart) {
    auto parent = zel::makeObject<FakeClientParent>();
    std::vector<frmTerm*> windows;
    auto terminal = zel::makeObject<zel::term::clsTerminal>(
        zel::term::TerminalWindowFactory([&]() -> std::unique_ptr<zel::term::ITerminalWindow> {
            auto w = std::make_unique<frmTerm>(zel::qtClock());
            windows.push_back(w.get());
            return w;
        }));
    zel::IClientParent* p = parent.get();
    terminal->SetClientParent(&p);
    terminal->InitializeClass();
    terminal->OnConnection();
    windows.front()->setWindowState(Qt::WindowNoState);
    windows.front()->resize(1024, 768);
    EscStream feeder(*terminal.get());
    feeder.feedChunk("\x1b\x08SIZE " + std::to_string(columns) + "," + std::to_string(rows) + "\r");
    windows.front()->flushDrawing();
    QApplication::processEvents();
    uint64_t flushes = 0, cells = 0;
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pairs; ++i) {
        const size_t made = windows.size();
        const std::string open = "\x1b\bNS\r", close = "\x1b\bCS\r";
        feeder.feedChunk(apart ? open : open + close);
        if (apart) {
            QApplication::processEvents();
            frmTerm* w = windows.back();
            flushes += w->flushCount();
            cells += w->cellsDrawn();
            feeder.feedChunk(close);
        }
        QApplication::processEvents();
        if (windows.size() != made + 1 || terminal->CurrentWindow() != windows.front()) {
            std::printf("  the screens were not opened and closed\n");
            terminal->DestroyClass();
            return;
        }
    }
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("  %4dx%-4d %d pairs %s: %7.3f s CPU, %7.3f s wall, %5.1f ms CPU a pair", columns,
                rows, pairs, apart ? "apart   " : "together", cpu, wall, cpu * 1e3 / pairs);
    if (apart) {
        std::printf("; the new screens drew %llu times, %llu cells",
                    static_cast<unsigned long long>(flushes),
                    static_cast<unsigned long long>(cells));
    }
    std::printf("\n");
    terminal->DestroyClass();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // "--new-screens" runs only the last part.
    const bool all = argc < 2 || std::string(argv[1]) != "--new-screens";
    std::printf("Terminal drawing benchmark (window 1024x768, frame %d ms)\n", frmTerm::kFrameMs);
    if (all) {
        throughput("Listing", listingStream());
        throughput("Full-screen paints", paintStream());
        std::printf(
            "\nWhole-screen repaint (surface cleared, every cell drawn), window 1280x1024\n");
        repaintTime(80, 25);
        repaintTime(132, 50);
    }
    std::printf("\nNew screens opened and closed (NewScreen, then CloseScreen)\n");
    for (bool apart : {true, false}) {
        newScreenPairs(80, 25, 200, apart);
        newScreenPairs(1023, 1024, 200, apart);
    }
    return 0;
}
