// The Disconnected dialog on a real X server: the status window, the session
// and the dialog of the program, connected over loopback to zelsimhost,
// shown on a private Xvfb, without a window manager or with openbox (the
// test is run once for each: --wm=none, --wm=openbox). There is no tray
// there, so the status window is minimised while connected. Each time the
// host closes, what the screen shows where the dialog stands must be the
// dialog itself, text and both buttons painted.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "host/ui/frmDisconnect.h"
#include "host/ui/frmMain.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"
#include "testsupport/X11Test.h"
#include "tools/simhost/SimHostProcess.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

using zel::simhost::SimHostProcess;

using loopback::waitUntil;

namespace {

using zeltest::asRgb;
using zeltest::onScreen;
using zeltest::painted;

class DisconnectedOnX11 : public testing::Test {
protected:
    void SetUp() override {
        if (!zeltest::xServerNotReady().empty())
            GTEST_SKIP() << zeltest::xServerNotReady();
    }
    void open(int port) {
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\n");
        clock = zel::makeQtClock();
        session = plugins.session(*clock);
        // As on a desktop without a tray: the status window is minimised.
        window = std::make_unique<zel::frmMain>(*session, [] { return false; });
        window->setProgramEndedHandler([] {});
        window->load("Demo", rec.iniFile());
    }
    void TearDown() override {
        window.reset();
        session.reset();
    }
    bool dialogUp() const {
        return window->disconnectDialog() && window->disconnectDialog()->isVisible();
    }

    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    std::unique_ptr<zel::Clock> clock;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<zel::frmMain> window;
};

// Saves what was compared, for whoever reads a failure.
std::string keep(const QImage& own, const QImage& screen, int n) {
    const QString base =
        QDir::temp().filePath(QString("disconnect_x11_%1_%2").arg(getpid()).arg(n));
    own.save(base + "_dialog.png");
    screen.save(base + "_screen.png");
    return base.toStdString() + "_{dialog,screen}.png";
}

// Reported: the dialog stood as a black box, text and buttons never
// painted, while the status window was minimised.
TEST_F(DisconnectedOnX11, TheDialogIsPaintedAfterEveryClose) {
    constexpr int kConnections = 6;
    SimHostProcess host("pause 200\nclose\n", kConnections);
    ASSERT_TRUE(host.started());
    open(host.port());

    for (int n = 1; n <= kConnections; ++n) {
        SCOPED_TRACE("connection " + std::to_string(n));
        ASSERT_TRUE(waitUntil([&] { return dialogUp(); }, 10000));
        EXPECT_TRUE(window->isMinimized());
        zel::frmDisconnect* dlg = window->disconnectDialog();
        QImage own;
        QImage screen;
        const bool shown = waitUntil(
            [&] {
                own = asRgb(dlg->grab());
                screen = onScreen(dlg);
                return !own.isNull() && own == screen;
            },
            zeltest::kOnScreenMs);
        EXPECT_TRUE(shown) << "the screen does not show the dialog; see " << keep(own, screen, n);
        for (QWidget* part :
             {static_cast<QWidget*>(dlg->lblStatus), static_cast<QWidget*>(dlg->cmdReconnect),
              static_cast<QWidget*>(dlg->cmdClose)})
            EXPECT_TRUE(painted(screen, part->geometry())) << part->objectName().toStdString();
        if (n < kConnections)
            QTest::mouseClick(dlg->cmdReconnect, Qt::LeftButton);
    }
}

} // namespace
