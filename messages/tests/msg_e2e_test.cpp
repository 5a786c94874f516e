// The real terminal and messages libraries in a session over TCP to the
// simulated host: the user switches the messages plug-in on from the
// Plugin menu, the host logs in and turns checking on, the client polls,
// the host answers with a message, the pop-up shows it, and a double-click
// marks it read at the host.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "platform/pluginloader/PluginLoader.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using loopback::waitUntil;

namespace {

using simhost::SimHostProcess;

// The library's message pop-up (its class lives in the library: found by name).
QWidget* messagePopup() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::string(w->metaObject()->className()) == "zel::msg::frmMsg" && w->isVisible())
            return w;
    }
    return nullptr;
}

void doubleClick(QWidget* viewport, QPoint at) {
    const QPoint global = viewport->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
}

TEST(MessagesSession, SwitchedOnPolledAnsweredShownAndMarkedRead) {
    // The first add-in report shows the plug-in off; once the user switches
    // it on the report is sent again.
    SimHostProcess host("send \\x1fzeladdin\\x1f\n"
                        "expect \\x1fZEL ADDIN MSG 1\n"
                        "send \\x1fzellogin\\x1f\\x1fMON\\x1f\n"
                        "expect \\x1fMSG\\x1f\n"
                        "send \\x1fMA 17|10:15|JOE|Hi there\\x1f\n"
                        "expect \\x1fMSG MR 17\\x1f\n",
                        1);
    ASSERT_TRUE(host.started());
    zeltest::RecFolder rec;
    rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltmsg.clsMsg\n[Demo]\nIP=127.0.0.1\n"
                 "Port=" +
                 std::to_string(host.port()) + "\nConnectType=1\n");
    zel::PluginLoader loader{zeltest::binDir()};
    zeltest::RecordingView view;
    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    auto session = std::make_unique<zel::Session>(
        *clock, [&](const std::string& id) { return loader.createPlugin(id); });
    session->setView(&view);
    session->start("Demo", rec.iniFile());

    ASSERT_TRUE(waitUntil(
        [&] { return host.recorded().find("ZEL ADDIN MSG  ") != std::string::npos; }, 5000))
        << host.recorded();
    int index = 0;
    for (const zel::PluginMenuItem& item : session->pluginMenuItems()) {
        if (item.caption == "Message Display") {
            EXPECT_FALSE(item.checked) << "starts switched off";
            index = item.index;
        }
    }
    ASSERT_NE(index, 0);
    EXPECT_TRUE(session->switchPlugin(index, false));

    ASSERT_TRUE(waitUntil([&] { return messagePopup() != nullptr; }, 8000)) << host.recorded();
    EXPECT_NE(host.recorded().find("\x1fMSG\x1f"), std::string::npos);
    QWidget* popup = messagePopup();
    EXPECT_EQ(popup->windowTitle(), "Messages");
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* list = popup->findChild<QTreeWidget*>("lvMsg");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Hi there");

    // What the user sees: the row's text is drawn in the list.
    const QImage shot = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = list->visualItemRect(list->topLevelItem(0))
                          .translated(list->viewport()->mapTo(popup, QPoint(0, 0)));
    ASSERT_FALSE(row.isEmpty());
    const QRgb back = shot.pixel(row.right() - 1, row.top());
    int ink = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < row.right(); ++x)
            ink += shot.pixel(x, y) != back;
    EXPECT_GT(ink, 10);

    doubleClick(list->viewport(), list->visualItemRect(list->topLevelItem(0)).center());
    EXPECT_TRUE(waitUntil(
        [&] { return host.recorded().find("\x1fMSG MR 17\x1f") != std::string::npos; }, 5000))
        << host.recorded();
    session.reset();
}

} // namespace
