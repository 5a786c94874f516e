// The modem's detection window on a real X server (a private Xvfb, without
// a window manager or with openbox: the test runs once for each, --wm=none
// and --wm=openbox): shown for the user's choice, what the screen shows
// where it stands must be the window itself, its texts, list and buttons
// painted.
#include "connections/ModemDetector.h"
#include "host/ui/frmAutoDetectModem.h"
#include "testsupport/TextFits.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/X11Test.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using zeltest::asRgb;
using zeltest::onScreen;
using zeltest::painted;

using zeltest::waitUntil;

TEST(AutoDetectOnX11, TheChoiceIsPainted) {
    if (!zeltest::xServerNotReady().empty())
        GTEST_SKIP() << zeltest::xServerNotReady();
    auto view = zel::makeModemDetectionWindow(nullptr);
    zel::frmAutoDetectModem* w = zel::detectionWindowOf(view.get());
    ASSERT_NE(w, nullptr);
    view->setPorts({"COM1", "COM2", "COM3"});
    view->removePort(1);
    view->setChoiceVisible(false);
    view->showSearching();
    view->setStatusText("Looking for Modem on COM1...");
    view->selectPort(0);
    view->setChoiceVisible(true);
    view->setStatusText(zel::net::kMoreThanOneModemText);
    view->showChoice();
    const std::vector<QWidget*> parts = {w->lblStatus, w->Label1, w->Combo1, w->cmdOk,
                                         w->cmdCancel};
    auto allPainted = [&](const QImage& img) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](QWidget* p) { return painted(img, p->geometry()); });
    };
    // A window manager may still move or resize the window at first (the
    // window grows to fit its prompt once the manager lets it): the screen
    // is read until it settles on the painted window with its texts whole.
    QImage own;
    QImage screen;
    const bool shown = waitUntil(
        [&] {
            own = asRgb(w->grab());
            screen = onScreen(w);
            return !own.isNull() && own == screen && allPainted(screen) &&
                   zeltest::textThatDoesNotFit(w).empty();
        },
        zeltest::kOnScreenMs);
    const QString base = QDir::temp().filePath(QString("autodetect_x11_%1").arg(getpid()));
    if (!shown) {
        own.save(base + "_window.png");
        screen.save(base + "_screen.png");
    }
    EXPECT_TRUE(shown) << "the screen does not show the window; see " << base.toStdString()
                       << "_{window,screen}.png";
    for (QWidget* part : parts)
        EXPECT_TRUE(painted(screen, part->geometry())) << part->objectName().toStdString();
    EXPECT_EQ(zeltest::textThatDoesNotFit(w), std::vector<std::string>{});
}

} // namespace
