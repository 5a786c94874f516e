// The real zelclient with the real terminal plug-in over TCP to zelsimhost,
// with a plug-in that plays the user (tests/uidriver) and the recording
// plug-in: dialogs of a terminal window while the host closes its screen and
// the desktop ends the program, and the user's close of the first window.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using zel::simhost::SimHostProcess;

namespace {

using Lines = std::vector<std::string>;
using zeltest::contains;

class TerminalProgram : public zeltest::ClientProcess {
protected:
    // The program's print service: a private cupsd where one can run, and
    // the printer dialog opens; elsewhere none, and the notice that says so
    // is the window's dialog in its place.
    static void SetUpTestSuite() { printService.start("zeldialog", "zelother"); }
    static void TearDownTestSuite() { printService.stop(); }

    void launch(int port, const std::vector<std::pair<QString, QString>>& env = {}) {
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zeltestui.clsUiDriver\n"
                     "3=zeltestrec.clsRecorder\n[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\nConnectType=1\n");
        ClientProcess::launch({"Demo"}, env);
    }
    // The calls around the end of the session, in order.
    Lines ending() const {
        return rec.linesWithout([](const std::string& l) {
            return !(contains(l, "OnClose") || contains(l, "DestroyClass") ||
                     contains(l, "Destroyed"));
        });
    }

    static inline zeltest::CupsSuite printService;
};

// The user plug-in and the recording plug-in (its first instance, "1")
// around the end of the session.
const Lines kEnding{"ui OnClose",     "1 OnClose",    "ui DestroyClass",
                    "1 DestroyClass", "ui Destroyed", "1 Destroyed"};

// What the host does while the user has the printer dialog open; its last
// report says what is on screen before the desktop ends the program.
struct DialogCase {
    const char* what;
    const char* script;
    const char* onScreen;
};

TEST_F(TerminalProgram, PrinterDialogOpenWhileTheScreenClosesAndTheDesktopEnds) {
    const DialogCase cases[] = {
        {"no dialog",
         "send \\e\\x08NS\\r\n"
         "send \\e\\x08CS\\r\n",
         "windows=1 dialogs=0"},
        {"dialog of the extra screen, then CloseScreen",
         "send \\e\\x08NS\\r\n"
         "send \\x1fUI menu last Set Specific Printer\\x1f\n"
         "expect dialog-open\n"
         "send \\e\\x08CS\\r\n",
         "windows=1 dialogs=0"},
        {"dialog of the first window",
         "send \\x1fUI menu first Set Specific Printer\\x1f\n"
         "expect dialog-open\n",
         "windows=1 dialogs=1"},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec.clearJournal();
        SimHostProcess host(std::string(c.script) + "send \\x1fUI report end\\x1f\n", 1);
        ASSERT_TRUE(host.started());
        launch(host.port());
        const bool reported = waitFor([&] { return contains(host.recorded(), "end windows="); });
        ASSERT_TRUE(reported) << host.recorded() << "\nrunning: " << running() << "\n"
                              << standardError();
        EXPECT_TRUE(contains(host.recorded(), std::string("end ") + c.onScreen + "\r"))
            << host.recorded();
        ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
        signal(SIGTERM);
        expectCleanExit();
        EXPECT_EQ(ending(), kEnding);
    }
}

// The user closes the first window: at once when it is on top, or under an
// extra screen, which the host then closes. No window would be left, so the
// session ends the same way both times.
TEST_F(TerminalProgram, FirstWindowClosedByTheUserEndsTheSessionOnceItIsOnTop) {
    const DialogCase cases[] = {
        {"on top",
         "send \\x1fUI close first\\x1f\n"
         "drain\n",
         nullptr},
        {"under an extra screen",
         "send \\e\\x08NS\\r\n"
         "send \\x1fUI close first\\x1f\n"
         "expect closed\\r\n"
         "send \\x1fUI report extra\\x1f\n"
         "expect extra windows=1 dialogs=0\\r\n"
         "send \\e\\x08CS\\r\n"
         "drain\n",
         nullptr},
    };
    // CloseConnection closes the connection, then the program's end closes
    // it once more before the plug-ins are destroyed.
    const Lines closedByAPlugIn{"ui OnClose",      "1 OnClose",      "ui OnClose",   "1 OnClose",
                                "ui DestroyClass", "1 DestroyClass", "ui Destroyed", "1 Destroyed"};
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec.clearJournal();
        SimHostProcess host(c.script, 1);
        ASSERT_TRUE(host.started());
        launch(host.port());
        expectCleanExit();
        EXPECT_EQ(ending(), closedByAPlugIn);
    }
}

// A print service that takes connections and never answers: Set Specific
// Printer holds nothing up (the host's report right after it comes back
// while the print worker waits), and SIGTERM then ends the program cleanly
// without waiting for the worker.
TEST_F(TerminalProgram, SetSpecificPrinterWithASilentPrintServiceHoldsNothingUp) {
    zeltest::StallingServer silent;
    ASSERT_GT(silent.port(), 0);
    SimHostProcess host("send \\x1fUI menu first Set Specific Printer\\x1f\n"
                        "send \\x1fUI report turned\\x1f\n",
                        1);
    ASSERT_TRUE(host.started());
    launch(host.port(), {{"CUPS_SERVER", QString::fromStdString(silent.server())}});
    ASSERT_TRUE(waitFor([&] { return silent.accepted() >= 1; }))
        << "the print service was never asked\n"
        << standardError();
    EXPECT_TRUE(
        waitFor([&] { return contains(host.recorded(), "turned windows=1 dialogs=0\r"); }, 5000))
        << host.recorded() << "\n"
        << standardError();
    ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
    signal(SIGTERM);
    expectCleanExit(5000);
}

} // namespace
