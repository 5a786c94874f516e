// The real terminal and messages libraries in a session over TCP to the
// simulated host: the user switches the messages plug-in on from the
// Plugin menu, the host logs in and turns checking on, the client polls,
// the host answers with a message, the pop-up shows it, and a double-click
// marks it read at the host.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using loopback::waitUntil;

namespace {

using zel::simhost::SimHostProcess;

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
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view;
    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    auto session = plugins.session(*clock);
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

// A visible top-level window of the library's class (found by name).
QWidget* libraryWindow(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::string(w->metaObject()->className()) == className && w->isVisible())
            return w;
    }
    return nullptr;
}

// Pixels of a widget's first `rows` line heights that differ from its top
// right corner (its background).
int inkInTopRows(QWidget* widget, int rowHeight) {
    const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb back = shot.pixel(shot.width() - 1, 0);
    int ink = 0;
    for (int y = 0; y < std::min(rowHeight, shot.height()); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ink += shot.pixel(x, y) != back;
    return ink;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Rows from..from+19 of a 100-row message as one "MDET" record.
std::string detailRows(int from) {
    std::string rec = "\\x1fMDET 1|100|" + std::to_string(from);
    for (int r = from; r < from + 20; ++r)
        rec += "|row " + std::to_string(r);
    return rec + "\\x1f";
}

TEST(MessagesSession, BrowserFetchesTheRowsTheUserScrollsTo) {
    const std::string script =
        "send \\x1fzeladdin\\x1f\n"
        "expect \\x1fZEL ADDIN MSG 1\n"
        "send \\x1fzellogin\\x1f\n"
        // Once the user switched the plug-in on, the host shows the browser.
        "expect ZEL ADDIN MSG\\s\\s\n"
        "send \\x1fMDIS\\x1f\n"
        "expect \\x1fMSG FLD\\x1f\n"
        "send \\x1fMFOLD START\\x1f\\x1fMFOLD Inbox|7\\x1f\\x1fMFOLD END\\x1f\n"
        "expect \\x1fMSG LST 7\\x1f\n"
        "send \\x1fMLST START\\x1f\\x1fMLST 12|1/3/2005|BOB|Report|7\\x1f"
        "\\x1fMLST END\\x1f\n"
        "expect \\x1fMSG DET 12\\x1f\n"
        // The detail names its row count only: the browser asks for the rows.
        "send \\x1fMDET 1|100\\x1f\n"
        "expect \\x1fMSG DET 12 1 \n"
        "send " +
        detailRows(1) +
        "\n"
        // The user scrolls to row 40, and on to 70 before the first answer.
        "expect \\x1fMSG DET 12 40 \n"
        "expect \\x1fMSG DET 12 70 \n"
        "send " +
        detailRows(70) + detailRows(40) +
        "\n"
        "expect \\x1fMSG DET 12 90 \n";
    SimHostProcess host(script, 1);
    ASSERT_TRUE(host.started());
    zeltest::RecFolder rec;
    rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltmsg.clsMsg\n[Demo]\nIP=127.0.0.1\n"
                 "Port=" +
                 std::to_string(host.port()) + "\nConnectType=1\n");
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view;
    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    auto session = plugins.session(*clock);
    session->setView(&view);
    session->start("Demo", rec.iniFile());
    ASSERT_TRUE(waitUntil(
        [&] { return host.recorded().find("ZEL ADDIN MSG  ") != std::string::npos; }, 5000))
        << host.recorded();
    int index = 0;
    for (const zel::PluginMenuItem& item : session->pluginMenuItems()) {
        if (item.caption == "Message Display")
            index = item.index;
    }
    ASSERT_NE(index, 0);
    EXPECT_TRUE(session->switchPlugin(index, false));

    ASSERT_TRUE(waitUntil([&] { return libraryWindow("zel::msg::frmMsgSum") != nullptr; }, 8000))
        << host.recorded();
    QWidget* browser = libraryWindow("zel::msg::frmMsgSum");
    EXPECT_EQ(browser->windowTitle(), "Messages");
    auto* list = browser->findChild<QTreeWidget*>("lvMsg");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->topLevelItemCount() == 1; }, 5000)) << host.recorded();
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Report");

    QWidget* viewport = browser->findChild<QWidget*>("picViewPort");
    auto* bar = browser->findChild<QScrollBar*>("VScroll1");
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(bar, nullptr);
    const int line = viewport->fontMetrics().height();
    ASSERT_TRUE(
        waitUntil([&] { return bar->maximum() == 100 && inkInTopRows(viewport, line) > 10; }, 5000))
        << host.recorded();

    bar->setValue(40);
    ASSERT_TRUE(waitUntil(
        [&] { return host.recorded().find("\x1fMSG DET 12 40 ") != std::string::npos; }, 5000));
    EXPECT_EQ(inkInTopRows(viewport, line), 0) << "row 40 is not there yet";
    bar->setValue(70);
    // Both answers arrive, the later request's first; the top row stays.
    ASSERT_TRUE(waitUntil([&] { return inkInTopRows(viewport, line) > 10; }, 5000))
        << host.recorded();
    EXPECT_EQ(bar->value(), 70);
    // Rows 40 and 70 are kept: going back asks nothing; row 90 is asked for.
    bar->setValue(40);
    EXPECT_TRUE(waitUntil([&] { return inkInTopRows(viewport, line) > 10; }, 5000));
    bar->setValue(90);
    ASSERT_TRUE(waitUntil(
        [&] { return host.recorded().find("\x1fMSG DET 12 90 ") != std::string::npos; }, 5000));
    const std::string got = host.recorded();
    EXPECT_EQ(occurrences(got, "\x1fMSG DET 12 40 "), 1) << got;
    EXPECT_EQ(occurrences(got, "\x1fMSG DET 12 70 "), 1) << got;
    session.reset();
}

} // namespace
