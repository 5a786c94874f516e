// The terminal plug-in library in a session over TCP to the simulated host:
// log-on, keys typed in the terminal window reaching the host, and closing
// the window ending the session.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "platform/pluginloader/PluginLoader.h"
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

using simhost::SimHostProcess;

using loopback::waitUntil;

namespace {

using zeltest::binDir;

// The library's terminal window (its class lives in the library, so it is
// found by name).
QWidget* terminalWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::string(w->metaObject()->className()) == "term::frmTerm" && w->isVisible())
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
        session = std::make_unique<zel::Session>(
            *clock, [this](const std::string& id) { return loader.createPlugin(id); });
        session->setView(&view);
        session->start("Demo", rec.iniFile());
    }
    zeltest::RecFolder rec;
    zel::PluginLoader loader{binDir()};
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
