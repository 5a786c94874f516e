// Measures the instant-message pop-up taking long messages: each record is
// appended with AddMessage and the window then paints, as the event loop
// would make it (the UI thread's whole cost of one message). The peer is
// the least any wrapped display of the message must do: one QTextLayout of
// the new message alone at the text box's width, in its font. (For a
// message of one word that layout itself looks ahead to the word's end at
// every line; the box gives such a word places to wrap, so there it costs
// more than the box.)
//
// Runs: 20 messages of 60 KB of words (the text reaches its 256 KB bound
// after four and stays there), the same with each message one 60 KB word
// without a blank (a message should cost about what its words would), and
// 2000 messages of 2 KB. Figures, in milliseconds of
// the thread's CPU time, best of three runs: the mean message while the
// text is within its bound, the mean once each message makes the oldest
// lines go, the worst message, and the peer's mean; the ratio is the mean
// past the bound to the peer.
//
// Memory: 400 messages of 60 KB of words into one pop-up, the resident set
// after every 100. The box keeps at most 256 K characters of text, so once
// that bound is reached the set should stay where it is; the figure beside
// it is the growth from message 100 to message 400, against the bound's
// own size as UTF-16 (the peer: what the kept text needs).
//
// Run headless: QT_QPA_PLATFORM=offscreen bench/instantmsg_bench
#include "messages/frmInstantMsg.h"
#include "testsupport/ManualClock.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// CPU time of this thread: the UI thread's own cost, whatever else the
// machine runs meanwhile.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A message line of about n bytes: words of varied length, as text is, or
// one word of letters without a blank.
std::string line(size_t n, int seed, bool oneWord) {
    std::string out;
    if (oneWord)
        return std::string(n, static_cast<char>('a' + seed % 26));
    unsigned x = 2166136261u ^ static_cast<unsigned>(seed);
    while (out.size() < n) {
        x = x * 16777619u + 12345u;
        const size_t word = 2 + (x >> 8) % 9;
        for (size_t i = 0; i < word; ++i)
            out += static_cast<char>('a' + (x >> (i + 3)) % 26);
        out += ' ';
    }
    out.resize(n);
    return out;
}

double layoutAloneMs(const QString& text, const QFont& font, int width) {
    const double start = cpuMs();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
    }
    layout.endLayout();
    return cpuMs() - start;
}

// The resident set of this process in megabytes.
double rssMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long kb = 0;
        if (key == "VmRSS:" && status >> kb)
            return kb / 1024.0;
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

zel::msg::MsgServices benchServices(zeltest::ManualClock& clock) {
    zel::msg::MsgServices services;
    services.clock = &clock;
    services.beeper = [](int, int) {};
    services.workArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 1000)); };
    services.screenSize = [] { return QSize(1280, 1024); };
    return services;
}

struct Figures {
    double below = 0; // mean per message while the text is within its bound
    double past = 0;  // mean per message once the oldest lines go
    double worst = 0;
    double peer = 0; // mean layout of a message alone
};

Figures once(int count, size_t bytes, bool oneWord) {
    zeltest::ManualClock clock;
    zel::msg::frmInstantMsg w(benchServices(clock));
    Figures f;
    int below = 0, past = 0;
    for (int i = 0; i < count; ++i) {
        const std::string text = line(bytes, i, oneWord);
        const std::string record = "|10:15:" + std::to_string(i % 60) + "|JOE|" + text;
        const bool full = w.text().size() + static_cast<qsizetype>(bytes) + 30 >
                          zel::msg::frmInstantMsg::kMaxText;
        const double start = cpuMs();
        w.AddMessage(record);
        QCoreApplication::sendPostedEvents();
        w.lvMsg().viewport()->repaint();
        const double ms = cpuMs() - start;
        (full ? f.past : f.below) += ms;
        ++(full ? past : below);
        f.worst = std::max(f.worst, ms);
        f.peer += layoutAloneMs(QString::fromStdString(text), w.lvMsg().font(),
                                w.lvMsg().viewport()->width());
        clock.advance(3000);
    }
    f.below /= std::max(below, 1);
    f.past /= std::max(past, 1);
    f.peer /= count;
    return f;
}

// The best of three runs, figure by figure.
void run(const char* name, int count, size_t bytes, bool oneWord = false) {
    Figures best{1e18, 1e18, 1e18, 1e18};
    for (int r = 0; r < 3; ++r) {
        const Figures f = once(count, bytes, oneWord);
        best.below = std::min(best.below, f.below);
        best.past = std::min(best.past, f.past);
        best.worst = std::min(best.worst, f.worst);
        best.peer = std::min(best.peer, f.peer);
    }
    std::printf("%-16s %12.2f %12.2f %10.2f %12.2f %11.1fx\n", name, best.below, best.past,
                best.worst, best.peer, best.past / best.peer);
}

void memory(int count, size_t bytes) {
    zeltest::ManualClock clock;
    zel::msg::frmInstantMsg w(benchServices(clock));
    std::printf("\n%-16s %10s", "resident MB", "start");
    for (int i = 100; i <= count; i += 100)
        std::printf(" %8d", i);
    std::printf(" %12s %12s\n", "growth MB", "bound MB");
    std::printf("%-16s %10.1f", "400 x 60 KB", rssMb());
    double at100 = 0;
    for (int i = 1; i <= count; ++i) {
        w.AddMessage("|10:15:" + std::to_string(i % 60) + "|JOE|" + line(bytes, i, false));
        QCoreApplication::sendPostedEvents();
        w.lvMsg().viewport()->repaint();
        clock.advance(3000);
        if (i % 100 == 0) {
            const double mb = rssMb();
            if (i == 100)
                at100 = mb;
            std::printf(" %8.1f", mb);
        }
    }
    std::printf(" %12.1f %12.1f\n", rssMb() - at100,
                zel::msg::frmInstantMsg::kMaxText * 2 / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("%-16s %12s %12s %10s %12s %12s\n", "run", "within ms", "past ms", "worst ms",
                "peer ms", "past/peer");
    run("20 x 60 KB", 20, 60000);
    run("20 x 60 KB word", 20, 60000, true);
    run("2000 x 2 KB", 2000, 2000);
    memory(400, 60000);
    return 0;
}
