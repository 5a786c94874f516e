// The status window on the session: its texts, the status line's steps, the
// tray icon with and without a desktop tray, the File menu's Plugin items
// and the ways the window ends the program.
#include "host/core/Session.h"
#include "host/core/Version.h"
#include "host/ui/frmMain.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Lines = std::vector<std::string>;

// The window, recording every status text it shows.
class RecordingWindow : public zel::frmMain {
public:
    using frmMain::frmMain;
    // The base handler runs first so lblStatus still changes, then the text is kept, so a step
    // that a later one overwrites on the label can still be checked here.
    void statusChanged(const std::string& text) override {
        frmMain::statusChanged(text);
        statuses.push_back(text);
    }
    // Status texts in the order shown; the start-up test expects exactly seven of them for three
    // plug-ins.
    Lines statuses;
};

class WindowTest : public testing::Test {
protected:
    // An empty ini writes no term.ini at all. The tray check is passed as a callable returning the
    // flag, and the ended handler is set before load, so an end during load still sets ended.
    void open(const std::string& ini, const std::string& script, bool trayAvailable) {
        rec.writeScript(script);
        if (!ini.empty())
            rec.writeIni(ini);
        // The session runs on the manual clock, so timed steps such as opening the connection
        // happen only when a test advances it.
        session = plugins.session(clock);
        window =
            std::make_unique<RecordingWindow>(*session, [trayAvailable] { return trayAvailable; });
        window->setProgramEndedHandler([this] { ended = true; });
        window->load("Sales", rec.iniFile());
    }
    // The window goes before the session it was built on.
    void TearDown() override {
        window.reset();
        session.reset();
    }
    // A missing label yields "<missing>", so the equality checks fail with readable text instead
    // of dereferencing null.
    QString label(const char* name) const {
        auto* l = window->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing>");
    }

    zeltest::RecFolder rec;
    zeltest::ManualClock clock;
    zeltest::BuiltPlugins plugins;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<RecordingWindow> window;
    // Set only by the program-ended handler; the shutdown test clears it before each pass of its
    // loop.
    bool ended = false;
};

// With the "Sales" profile all three entries load, which is why the status lines show three
// "Loading Addin" steps; plug-ins are numbered 1 to 3 in this order in the journal.
const char* kPlugins = "[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n"
                       "[AddIn-Sales]\n1=zeltestrec.clsRecorder:2\n";

TEST_F(WindowTest, ShowsItsTextsAndEachStartUpStep) {
    open(kPlugins, "", true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Splash");
    EXPECT_EQ(label("lblCaption"), "Corvane");
    EXPECT_EQ(label("Label1"), "Version");
    EXPECT_EQ(label("lblVersion"), "1.0 (Build 1)");
    EXPECT_EQ(label("lblAbout"),
              "Copyright (C) 2026 Corvane developers\r\n\r\nCorvane terminal client");
    // The label holds only the last step, while statuses holds them all.
    EXPECT_EQ(label("lblStatus"), "Opening Connection...");
    EXPECT_EQ(
        window->statuses,
        (Lines{"Reading INI Information...", "Creating Main Terminal Window...",
               "Loading Addin zeltestrec.clsRecorder...", "Loading Addin zeltestrec.clsRecorder...",
               "Loading Addin zeltestrec.clsRecorder:2...", "Creating EscString Tree...",
               "Opening Connection..."}));
    // Checked with fixed numbers, so the format does not depend on the version this build carries.
    EXPECT_EQ(zel::versionLabel(1, 2, 196), "1.2 (Build 196)");
}

// Without term.ini the status line holds a long notice (the folder, and
// where term.ini was looked for): it wraps, and the window keeps its width.
TEST_F(WindowTest, ALongNoticeWrapsOnTheStatusLine) {
    open("", "", true);
    const int width = window->width();
    // Advancing by kOpenConnectionMs takes the session to its connection step, where the missing
    // term.ini produces the notice.
    clock.advance(zel::Session::kOpenConnectionMs);
    auto* status = window->findChild<QLabel*>("lblStatus");
    ASSERT_TRUE(label("lblStatus").startsWith("No term.ini in "))
        << label("lblStatus").toStdString();
    // Lets the layout settle before sizes are compared.
    QCoreApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), width);
    EXPECT_LE(status->width(), window->width());
    // A height of at least heightForWidth means the wrapped text has room for all its lines.
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
}

TEST_F(WindowTest, WithATrayTheConnectedWindowHidesBehindTheIcon) {
    open("", "", true);
    ASSERT_TRUE(window->tray().added());
    EXPECT_EQ(window->tray().systemTrayIcon()->toolTip(), "Corvane");
    session->hideStatusWindow();
    EXPECT_FALSE(window->isVisible());
    session->showStatusWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // A second add for the same window adds nothing.
    QSystemTrayIcon* first = window->tray().systemTrayIcon();
    // Adding again keeps the same QSystemTrayIcon object, as the pointer comparison shows.
    window->addTrayIcon();
    EXPECT_EQ(window->tray().systemTrayIcon(), first);
}

TEST_F(WindowTest, WithoutATrayTheConnectedWindowIsMinimisedInstead) {
    open("", "", false);
    EXPECT_FALSE(window->tray().added());
    session->hideStatusWindow();
    // With no tray the window stays visible and is only minimised.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    session->showStatusWindow();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(WindowTest, OnlyARightClickOnTheIconOpensTheFileMenu) {
    open("", "", true);
    int requests = 0;
    QObject::connect(&window->tray(), &zel::TrayIcon::menuRequested, [&] { ++requests; });
    // Left-click and double-click activations must not raise menuRequested; only Context does.
    window->tray().activated(QSystemTrayIcon::Trigger);
    window->tray().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(requests, 0);
    window->tray().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window->mnuFile()->isVisible());
    // Hiding the popup here keeps it from staying open after the test.
    window->mnuFile()->hide();
}

TEST_F(WindowTest, FileMenuHasItsItems) {
    open("", "", true);
    QStringList texts;
    for (QAction* a : window->mnuFile()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are recorded as "-", and text() keeps the "&" mnemonic in "E&xit".
    EXPECT_EQ(texts, (QStringList{"Logging", "Edit Log", "Rest Log", "-", "Reset", "-", "Plugin",
                                  "-", "E&xit"}));
    EXPECT_FALSE(window->findChild<QAction*>("mnuFileLogging")->isChecked());
}

TEST_F(WindowTest, PluginItemsShowSwitchablePlugInsWithTheirCheckMarks) {
    // Descriptions are Windows-1252 bytes: 0x80 is the euro sign.
    open(kPlugins,
         "1 switchable 0\n2 desc Local Workstation Printing\n3 desc Message Display \x80\n", true);
    // Emitting aboutToShow rebuilds the Plugin items, as opening the menu would.
    emit window->mnuFile()->aboutToShow();
    const auto& items = window->mnuFilePluginName();
    // "1 switchable 0" leaves plug-in 1 out, so only plug-ins 2 and 3 are listed; each item's data
    // is its plug-in number.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Local Workstation Printing");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_EQ(items[0]->data().toString(), "2");
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("Message Display \u20ac"));
    EXPECT_FALSE(items[1]->isChecked()); // switched off by its ":2"
    EXPECT_EQ(items[1]->data().toString(), "3");

    // Cleared so that only the calls caused by the trigger remain.
    rec.clearJournal();
    // Triggering the unchecked item sends put_Enabled with -1 to plug-in 3.
    items[1]->trigger();
    EXPECT_TRUE(items[1]->isChecked());
    // Between the switch and the new check mark, the trees are built anew.
    EXPECT_EQ(rec.lines(), (Lines{"3 put_Enabled -1", "1 get_ClientEscTree", "1 get_Enabled",
                                  "1 get_EscTreeCount", "2 get_ClientEscTree", "2 get_Enabled",
                                  "2 get_EscTreeCount", "3 get_ClientEscTree", "3 get_Enabled",
                                  "3 get_EscTreeCount", "3 get_Enabled"}));

    // Reopening shows the plug-ins' own state again.
    emit window->mnuFile()->aboutToShow();
    // The rebuilt item still shows the check set by the earlier switch.
    EXPECT_TRUE(window->mnuFilePluginName()[1]->isChecked());
}

TEST_F(WindowTest, PluginMenuShowsAGreyedNoneWhenNothingCanBeSwitched) {
    // "*" applies "switchable 0" to every plug-in, leaving nothing to list.
    open(kPlugins, "* switchable 0\n", true);
    emit window->mnuFile()->aboutToShow();
    const auto& items = window->mnuFilePluginName();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "None");
    EXPECT_FALSE(items[0]->isEnabled());
}

TEST_F(WindowTest, ExitAndClosingTheWindowEndTheProgramThroughTheShutdown) {
    // Both ways of ending run through one fixture.
    for (bool viaExit : {true, false}) {
        SCOPED_TRACE(viaExit ? "Exit" : "close");
        zeltest::RecFolder fresh; // fresh journal and plug-in numbering
        ended = false;
        open(kPlugins, "", true);
        if (viaExit)
            window->findChild<QAction*>("mnuFileExit")->trigger();
        else
            window->close();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(session->unloaded());
        // The shutdown removes the tray icon as well.
        EXPECT_FALSE(window->tray().added());
        const Lines j = fresh.lines();
        ASSERT_GE(j.size(), 3u);
        // The last three journal lines are the plug-ins' destruction in numbering order, after all
        // other shutdown calls.
        EXPECT_EQ(Lines(j.end() - 3, j.end()),
                  (Lines{"1 Destroyed", "2 Destroyed", "3 Destroyed"}));
        // Reset inside the loop so the next pass's open builds a new window and session, the
        // window going first.
        window.reset();
        session.reset();
    }
}

} // namespace
