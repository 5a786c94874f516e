// The program's windows around a TCP connection: the status window, the
// Disconnected dialog and the File menu's Exit, on the real session over
// loopback to zelsimhost. The sockets' events come over the real event
// loop; the session's timers run on a manual clock.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "host/ui/frmDisconnect.h"
#include "host/ui/frmMain.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using zel::simhost::SimHostProcess;

using loopback::waitUntil;

namespace {

class DisconnectedWindow : public testing::Test {
protected:
    void open(const std::string& profileKeys, const std::string& script = "") {
        rec.writeScript(script);
        writeProfile(profileKeys);
        session = plugins.session(clock);
        window = std::make_unique<zel::frmMain>(*session, [] { return true; });
        window->setProgramEndedHandler([this] { ended = true; });
        window->load("Demo", rec.iniFile());
        clock.advance(zel::Session::kOpenConnectionMs); // the attempt starts
    }
    // The connection is lost (its one-second close timer waits), and that
    // second passes: the dialog comes up.
    bool dialogAfterTheLoss() {
        if (!waitUntil([&] { return session->connection().tmrCloseConnection().isActive(); }, 5000))
            return false;
        clock.advance(zel::ConnectionControl::kCloseConnectionMs);
        return dialogUp();
    }
    void writeProfile(const std::string& profileKeys) {
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n" +
                     profileKeys);
    }
    void TearDown() override {
        window.reset();
        session.reset();
    }
    bool journalHas(const std::string& line) const {
        auto l = rec.lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool dialogUp() const {
        return window->disconnectDialog() && window->disconnectDialog()->isVisible();
    }
    QString dialogText() const { return window->disconnectDialog()->lblStatus->text(); }

    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    zeltest::ManualClock clock;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<zel::frmMain> window;
    bool ended = false;
};

TEST_F(DisconnectedWindow, HostClosesThenReconnectUsesTheEditedPort) {
    SimHostProcess first("pause 200\nclose\n", 1);
    SimHostProcess second("send again\n", 1);
    ASSERT_TRUE(first.started() && second.started());
    open("IP=127.0.0.1\nPort=" + std::to_string(first.port()) + "\n");
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(waitUntil([&] { return journalHas("2 OnConnection"); }, 5000));
    EXPECT_TRUE(journalHas("1 OnConnection"));
    EXPECT_TRUE(window->isHidden()); // behind the tray icon

    ASSERT_TRUE(dialogAfterTheLoss());
    EXPECT_EQ(dialogText(), "Connection closed by the remote computer.");
    EXPECT_EQ(window->disconnectDialog()->windowTitle(), "Disconnected");
    EXPECT_TRUE(journalHas("1 OnClose"));
    EXPECT_TRUE(journalHas("2 OnClose"));

    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(second.port()) + "\n");
    rec.clearJournal();
    QTest::mouseClick(window->disconnectDialog()->cmdReconnect, Qt::LeftButton);
    EXPECT_FALSE(dialogUp());
    EXPECT_TRUE(window->isVisible()); // the status window is back while connecting
    ASSERT_TRUE(waitUntil([&] { return journalHas("1 ReceiveData 110"); }, 5000)); // "n" of again
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(ended);
}

// Mended: the dialog was always owned by the status window, also when that
// window was hidden or minimised, and was kept to be shown again. After a
// close it stands on its own; an answered dialog is unloaded, and the next
// close brings a new one.
TEST_F(DisconnectedWindow, AfterACloseTheDialogHasNoOwnerAndIsUnloadedWhenAnswered) {
    SimHostProcess host("pause 200\nclose\n", 2);
    ASSERT_TRUE(host.started());
    open("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("connection " + std::to_string(n));
        ASSERT_TRUE(dialogAfterTheLoss());
        EXPECT_FALSE(window->isVisible() && !window->isMinimized());
        QPointer<zel::frmDisconnect> dlg = window->disconnectDialog();
        EXPECT_EQ(dlg->parentWidget(), nullptr);
        QTest::mouseClick(dlg->cmdReconnect, Qt::LeftButton);
        // Deleted once control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull());
    }
}

TEST_F(DisconnectedWindow, RefusedPortShowsNumberAndTextAndCloseTerminalEnds) {
    const int port = loopback::unusedPort();
    open("IP=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    ASSERT_TRUE(dialogAfterTheLoss());
    // The dialog and the status line name the place.
    const QString refused = "10061 - Connection refused (127.0.0.1:" + QString::number(port) + ")";
    EXPECT_EQ(dialogText(), refused);
    EXPECT_EQ(window->findChild<QLabel*>("lblStatus")->text(), refused);
    // A failed attempt: the status window is on screen and owns the dialog.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->disconnectDialog()->parentWidget(), window.get());
    EXPECT_FALSE(journalHas("1 OnConnection"));
    QTest::mouseClick(window->disconnectDialog()->cmdClose, Qt::LeftButton);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(journalHas("1 DestroyClass"));
}

// Mended: closing the dialog from the window manager is Close Terminal.
TEST_F(DisconnectedWindow, ClosingTheDialogOtherwiseIsCloseTerminal) {
    open("IP=127.0.0.1\nPort=" + std::to_string(loopback::unusedPort()) + "\n");
    ASSERT_TRUE(dialogAfterTheLoss());
    window->disconnectDialog()->close();
    EXPECT_TRUE(ended);
}

TEST_F(DisconnectedWindow, ExitWhileTheDialogIsUpClosesItFirst) {
    open("IP=127.0.0.1\nPort=" + std::to_string(loopback::unusedPort()) + "\n");
    ASSERT_TRUE(dialogAfterTheLoss());
    QAction* exit = nullptr;
    for (QAction* a : window->mnuFile()->actions())
        if (a->text().remove('&') == "Exit")
            exit = a;
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    EXPECT_FALSE(dialogUp());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(journalHas("1 DestroyClass"));
    EXPECT_TRUE(journalHas("2 DestroyClass"));
}

// Mended: a plug-in failing OnConnection neither keeps the others
// uninformed nor the status window up.
TEST_F(DisconnectedWindow, AFailingOnConnectionHidesTheWindowAnyway) {
    SimHostProcess host("send x\n", 1);
    ASSERT_TRUE(host.started());
    open("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n", "1 fail OnConnection\n");
    ASSERT_TRUE(waitUntil([&] { return journalHas("2 OnConnection"); }, 5000));
    EXPECT_TRUE(window->isHidden());
}

} // namespace
