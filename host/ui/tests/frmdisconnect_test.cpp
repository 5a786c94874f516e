/*
 * Drives the Disconnected dialog on its own. present shows the text and starts tmrTopFocus. Either
 * button, close() or Escape hides it and emits answered with the chosen status. dismiss hides it
 * without any answer.
 */
#include "host/ui/frmDisconnect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using zel::frmDisconnect;

// Collects every value emitted by answered, in order.
struct Answers {
    std::vector<int> got;
};

TEST(frmDisconnect, ShowsTheTextAndAnswersByButton) {
    frmDisconnect dlg;
    Answers a;
    QObject::connect(&dlg, &frmDisconnect::answered, [&](int s) { a.got.push_back(s); });
    EXPECT_EQ(dlg.windowTitle(), "Disconnected");
    EXPECT_EQ(dlg.cmdReconnect->text(), "Reconnect");
    EXPECT_EQ(dlg.cmdClose->text(), "Close Terminal");

    dlg.present("Connection closed by the remote computer.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.tmrTopFocus.isActive());
    EXPECT_EQ(dlg.lblStatus->text(), "Connection closed by the remote computer.");
    // Plain text, so a message from the connection is never read as markup.
    EXPECT_EQ(dlg.lblStatus->textFormat(), Qt::PlainText);
    QTest::mouseClick(dlg.cmdReconnect, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.tmrTopFocus.isActive());
    EXPECT_EQ(dlg.iStatus, frmDisconnect::kReconnect);

    dlg.present("10061 - Connection refused.");
    QTest::mouseClick(dlg.cmdClose, Qt::LeftButton);
    EXPECT_EQ(dlg.iStatus, frmDisconnect::kClose);
    // The Reconnect click emitted 2 and the Close click emitted 1.
    EXPECT_EQ(a.got, (std::vector<int>{2, 1}));
}

// Mended: closing from the window manager (or Escape) is Close Terminal.
TEST(frmDisconnect, ClosingOtherwiseIsCloseTerminal) {
    frmDisconnect dlg;
    Answers a;
    QObject::connect(&dlg, &frmDisconnect::answered, [&](int s) { a.got.push_back(s); });
    dlg.present("x");
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    dlg.present("y");
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // Both close() and Escape emit 1, the same as the Close Terminal button.
    EXPECT_EQ(a.got, (std::vector<int>{1, 1}));
}

// dismiss stops the focus timer and emits nothing, so no reconnect or close follows.
TEST(frmDisconnect, DismissForShutdownGivesNoAnswer) {
    frmDisconnect dlg;
    Answers a;
    QObject::connect(&dlg, &frmDisconnect::answered, [&](int s) { a.got.push_back(s); });
    dlg.present("x");
    dlg.dismiss();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.tmrTopFocus.isActive());
    EXPECT_TRUE(a.got.empty());
}

} // namespace
