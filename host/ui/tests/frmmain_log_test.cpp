// The File menu's log items on the status window: the check mark follows
// the log, and a log that cannot be created is told to the user without
// holding up the program.
#include "host/core/Session.h"
#include "host/ui/frmMain.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TempFolder.h"

#include <QAction>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Builds a session on a manual clock and a status window that loads the Default profile from a
// term.ini in a fresh temp folder. The log file is expected in that same folder.
class LogMenuTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        base = folder.path();
        session = std::make_unique<zel::Session>(clock, nullptr);
        window = std::make_unique<zel::frmMain>(*session, [] { return false; });
        window->setProgramEndedHandler([] {});
        window->load("Default", (base / "term.ini").string());
    }
    // The window goes first because it was built on the session.
    void TearDown() override {
        window.reset();
        session.reset();
    }
    QAction* action(const char* name) const {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    }
    // The first message box child of the window, or nullptr when none was made.
    QMessageBox* messageBox() const { return window->findChild<QMessageBox*>(); }

    zeltest::TempFolder folder{"zellogmenu"};
    fs::path base;
    zeltest::ManualClock clock;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<zel::frmMain> window;
};

// Each trigger toggles the log and the check mark. The rest-log item turns the log, and the mark,
// back on. Success shows no message.
TEST_F(LogMenuTest, TheCheckMarkFollowsTheLog) {
    QAction* logging = action("mnuFileLogging");
    ASSERT_NE(logging, nullptr);
    EXPECT_FALSE(logging->isChecked());
    logging->trigger();
    EXPECT_TRUE(logging->isChecked());
    EXPECT_TRUE(fs::exists(base / "zellog.txt"));
    logging->trigger();
    EXPECT_FALSE(logging->isChecked());
    action("mnuFileRestLog")->trigger();
    EXPECT_TRUE(logging->isChecked());
    EXPECT_EQ(messageBox(), nullptr);
}

TEST_F(LogMenuTest, ALogThatCannotBeCreatedShowsAMessageAndNoCheckMark) {
    // A directory at the log's path makes creating the log fail.
    fs::create_directory(base / "zellog.txt");
    QAction* logging = action("mnuFileLogging");
    logging->trigger();
    EXPECT_FALSE(logging->isChecked());
    QMessageBox* box = messageBox();
    ASSERT_NE(box, nullptr);
    // The box is already visible when trigger returns, so it does not block the caller.
    EXPECT_TRUE(box->isVisible()); // shown, and the trigger has returned
    EXPECT_TRUE(box->text().contains("could not be created"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

} // namespace
