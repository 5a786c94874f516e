// The terminal plug-in library in a session over TCP to the simulated host:
// log-on, keys typed in the terminal window reaching the host, and closing
// the window ending the session.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "platform/colours/SystemColours.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using zel::simhost::SimHostProcess;

using loopback::waitUntil;

namespace {

// The library's terminal window (its class lives in the library, so it is
// found by name).
QWidget* terminalWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::string(w->metaObject()->className()) == "zel::term::frmTerm" && w->isVisible())
            return w;
    }
    return nullptr;
}

void type(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

class TerminalSession : public testing::Test {
protected:
    void start(int port) {
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\nConnectType=1\n");
        clock = zel::makeQtClock();
        session = plugins.session(*clock);
        session->setView(&view);
        session->start("Demo", rec.iniFile());
    }
    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view;
    std::unique_ptr<zel::Clock> clock;
    std::unique_ptr<zel::Session> session;
};

} // namespace

TEST_F(TerminalSession, LogOnKeysAndClosingTheWindow) {
    SimHostProcess host("send \\e\\x08L1\\r\nexpect \\x1fINIT\\x1f\nsend Login:\n"
                        "expect hello\\r\nsend \\s\\x1b[2Jdone\nexpect \\x1a\\x10\ndrain\n",
                        1);
    ASSERT_TRUE(host.started());
    start(host.port());
    ASSERT_TRUE(waitUntil([&] { return terminalWindow() != nullptr; }, 5000));
    ASSERT_TRUE(
        waitUntil([&] { return host.recorded().find("\x1fINIT\x1f") != std::string::npos; }, 5000))
        << host.recorded();
    QWidget* w = terminalWindow();
    for (const char* c : {"h", "e", "l", "l", "o"})
        type(w, Qt::Key_A + (c[0] - 'a'), Qt::NoModifier, c);
    type(w, Qt::Key_Return, Qt::NoModifier, "\r");
    type(w, Qt::Key_Up, Qt::NoModifier, {});
    type(w, Qt::Key_PageDown, Qt::NoModifier, {});
    ASSERT_TRUE(waitUntil(
        [&] { return host.recorded().find("hello\r\x1a\x10") != std::string::npos; }, 5000))
        << host.recorded();

    // The user closes the first window: the connection closes and the
    // program ends.
    w->close();
    ASSERT_TRUE(waitUntil([&] { return view.has("ended"); }, 8000));
    EXPECT_FALSE(session->isConnected());
}

namespace {

// The library's help boxes over a window (found by class name, as above).
std::vector<QWidget*> helpBoxes(QWidget* w) {
    std::vector<QWidget*> out;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (std::string(c->metaObject()->className()) == "frmHelp" && c->isVisible())
            out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return out;
}

} // namespace

// HELPBOX from the host shows boxes at their cells over the screen; HIDE
// removes one. Box 1 sits at column 1, row 0 and box 2 at column 5, row 2,
// both 10 cells by 3, so box 2 lies 4 cells right and 2 rows down of box 1.
TEST_F(TerminalSession, HelpBoxesFromTheHostShowAndHide) {
    SimHostProcess host(
        "send \\e\\x08L1\\r\nexpect \\x1fINIT\\x1f\n"
        "send \\x1fHELPBOX 1 1,0,10,3 first\\x1f\\x1fHELPBOX 2 5,2,10,3 Help^text\\x1f\n"
        "expect go\\r\nsend \\x1fHELPBOX 2 HIDE\\x1f\nexpect end\\r\ndrain\n",
        1);
    ASSERT_TRUE(host.started());
    start(host.port());
    ASSERT_TRUE(waitUntil([&] { return terminalWindow() != nullptr; }, 5000));
    QWidget* w = terminalWindow();
    ASSERT_TRUE(waitUntil([&] { return helpBoxes(w).size() == 2; }, 5000)) << host.recorded();
    const auto boxes = helpBoxes(w);
    const QRect one = boxes[0]->geometry();
    const QRect two = boxes[1]->geometry();
    EXPECT_EQ(one.size(), two.size());
    const double cellWidth = one.width() / 13.0;        // 10 cells and 3 more
    const double cellHeight = (one.height() - 7) / 4.0; // 3 rows and 1 more, and 100 twips
    EXPECT_NEAR(two.x() - one.x(), 4 * cellWidth, 1.0);
    EXPECT_NEAR(two.y() - one.y(), 2 * cellHeight, 1.0);
    const QImage grab = w->grab().toImage();
    const QColor tip =
        zel::colours::toQColor(zel::colours::systemColour(zel::colours::kTooltipBack));
    EXPECT_EQ(grab.pixelColor(two.right() - 3, two.bottom() - 3), tip);

    type(w, Qt::Key_G, Qt::NoModifier, "g");
    type(w, Qt::Key_O, Qt::NoModifier, "o");
    type(w, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(waitUntil([&] { return helpBoxes(w).size() == 1; }, 5000)) << host.recorded();
    EXPECT_EQ(helpBoxes(w)[0]->geometry(), one);
    EXPECT_NE(w->grab().toImage().pixelColor(two.right() - 3, two.bottom() - 3), tip);
    for (const char* c : {"e", "n", "d"})
        type(w, Qt::Key_A + (c[0] - 'a'), Qt::NoModifier, c);
    type(w, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(
        waitUntil([&] { return host.recorded().find("end\r") != std::string::npos; }, 5000));
    w->close();
    ASSERT_TRUE(waitUntil([&] { return view.has("ended"); }, 8000));
}
