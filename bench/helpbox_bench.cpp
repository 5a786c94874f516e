// Measures a resize of a terminal window that holds 51 help boxes (the most
// a window keeps), each 40 cells by 10 showing an HTML text of 8 KB, then
// of 2 KB: the window's resize with everything it does to the boxes
// (placing each again, giving each the window's font, laying each out),
// once between two sizes that keep the window's font and once between two
// sizes that change it. It prints the time per resize, the layout passes
// each box made per resize (a refresh makes two), and the ratio to a peer
// measured in the same run: Qt's QTextDocument laying out the same 51 texts
// at the boxes' width and drawing them into a picture of a box's size.
// Each figure is the best of three rounds of four resizes.
//
// Run headless: QT_QPA_PLATFORM=offscreen
// FONTCONFIG_FILE=testsupport/fonts.conf QT_FONT_DPI=96 bench/helpbox_bench
#include "terminal/clsTerminal.h"
#include "terminal/window/frmHelp.h"
#include "terminal/window/frmTerm.h"
#include "terminal/window/tests/EscStream.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using zel::term::frmTerm;

namespace {

constexpr int kBoxes = 51;
constexpr int kRounds = 3;
constexpr int kResizes = 4;

// A help text of about the given size: paragraphs of words in bold and
// italics, a list and a small table, as a host's help screens hold.
std::string helpText(size_t bytes) {
    const std::string unit =
        "<p>Type the <b>customer number</b> and press <i>Enter</i>. The screen shows the "
        "customer's open orders; choose one with the arrow keys.</p>"
        "<ul><li>F1 help<li>F2 new order<li>F3 search</ul>"
        "<table border=1><tr><td>Ctrl+P<td>Print the order</tr></table>";
    std::string body;
    while (body.size() + unit.size() <= bytes - 26)
        body += unit;
    return "<html><body>" + body + "</body></html>";
}

// Best of the rounds, in milliseconds per call of step.
double bestMs(const std::function<void()>& step) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kResizes; ++i)
            step();
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6 / kResizes);
    }
    return best;
}

struct Window {
    zel::ZelPtr<FakeClientParent> parent = zel::makeObject<FakeClientParent>();
    zel::ZelPtr<zel::term::clsTerminal> terminal = zel::makeObject<zel::term::clsTerminal>(
        zel::term::TerminalWindowFactory([] { return std::make_unique<frmTerm>(zel::qtClock()); }));
    std::unique_ptr<EscStream> stream;

    Window() {
        zel::IClientParent* p = parent.get();
        terminal->SetClientParent(&p);
        terminal->InitializeClass();
        terminal->OnConnection();
        stream = std::make_unique<EscStream>(*terminal.get());
    }
    ~Window() {
        stream.reset();
        terminal->DestroyClass();
    }
    frmTerm& window() { return *static_cast<frmTerm*>(terminal->CurrentWindow()); }
};

void run(const char* label, size_t bytes) {
    Window term;
    frmTerm& w = term.window();
    w.setWindowState(Qt::WindowNoState);
    w.resize(800, 600);
    w.show();
    const std::string text = helpText(bytes);
    std::string boxes;
    for (int i = 0; i < kBoxes; ++i) {
        boxes += "\x1fHELPBOX " + std::to_string(i) + " " + std::to_string(1 + i % 30) + "," +
                 std::to_string(1 + i % 12) + ",40,10 " + text + "\x1f";
    }
    term.stream->feedChunk(boxes);
    QApplication::sendPostedEvents();
    w.flushDrawing();
    std::vector<frmHelp*> shown;
    for (int i = 0; i < kBoxes; ++i) {
        if (frmHelp* box = w.helpBox(i))
            shown.push_back(box);
    }
    if (shown.size() != kBoxes) {
        std::printf("%s: only %zu boxes shown\n", label, shown.size());
        return;
    }
    const auto passes = [&] {
        int64_t n = 0;
        for (frmHelp* box : shown)
            n += box->txtHelp()->layout().passesRun();
        return n;
    };
    const int boxWidth = shown.front()->txtHelp()->viewport()->width();
    const int boxHeight = shown.front()->txtHelp()->viewport()->height();

    // The peer: the same texts in Qt's rich text, laid out at the box's
    // width and drawn into a picture of the box's size.
    std::vector<std::unique_ptr<QTextDocument>> docs;
    for (int i = 0; i < kBoxes; ++i) {
        docs.push_back(std::make_unique<QTextDocument>());
        docs.back()->setHtml(QString::fromLatin1(text.c_str()));
    }
    QImage picture(boxWidth, boxHeight, QImage::Format_RGB32);
    int peerWidth = boxWidth;
    const double peerMs = bestMs([&] {
        peerWidth = peerWidth == boxWidth ? boxWidth + 9 : boxWidth;
        for (auto& doc : docs) {
            doc->setTextWidth(peerWidth);
            doc->documentLayout()->documentSize();
            picture.fill(Qt::white);
            QPainter p(&picture);
            doc->drawContents(&p, QRectF(0, 0, boxWidth, boxHeight));
        }
    });

    const struct {
        const char* what;
        QSize a, b;
    } steps[] = {{"same font", QSize(800, 600), QSize(804, 600)},
                 {"new font", QSize(800, 600), QSize(1000, 700)}};
    for (const auto& step : steps) {
        bool toB = true;
        const int fontBefore = w.ScreenFontSize();
        w.resize(step.b);
        QApplication::sendPostedEvents();
        const bool fontChanged = w.ScreenFontSize() != fontBefore;
        const int64_t before = passes();
        int resizes = 0;
        const double ms = bestMs([&] {
            w.resize(toB ? step.a : step.b);
            toB = !toB;
            QApplication::sendPostedEvents();
            ++resizes;
        });
        const double perBox =
            static_cast<double>(passes() - before) / static_cast<double>(resizes) / kBoxes;
        std::printf("%-5s %-9s (font %s): %9.1f ms per resize, %.1f layout passes per box; "
                    "peer %8.1f ms, ratio %6.2f\n",
                    label, step.what, fontChanged ? "changes" : "kept", ms, perBox, peerMs,
                    ms / peerMs);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform's notices (no raise(), no keyboard grab) are
    // not figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    run("8 KB", 8 * 1024);
    run("2 KB", 2 * 1024);
    return 0;
}
