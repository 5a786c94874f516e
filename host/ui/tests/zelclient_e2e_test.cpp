// The real zelclient with the real recording plug-in library: the order of
// calls from start-up to the end of the program, and a clean exit however
// the end comes.
#include "host/core/Version.h"
#include "testsupport/ClientProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using zeltest::contains;
using Lines = std::vector<std::string>;

const char* kPlugins = "[AddIn]\n"
                       "1=zeltestrec.clsRecorder\n"
                       "2=zeltestrec.clsRecorder:2\n"
                       "3=zelnosuchlib.clsRecorder\n"
                       "[AddIn-Sales Desk]\n"
                       "1=zeltestrec.clsRecorder:1\n"
                       // No connection is attempted: only start-up and the end count here.
                       "[Sales Desk]\n"
                       "ConnectType=4\n";

class ClientRun : public zeltest::ClientProcess {
protected:
    Lines journalWithoutTicks() const {
        return rec.linesWithout([](const std::string& l) { return contains(l, "CheckTimer"); });
    }
};

TEST_F(ClientRun, StartsLoadsAndShutsDownOnATerminationSignal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        rec.clearJournal();
        rec.writeIni(kPlugins);
        rec.writeScript("1 on InitializeClass ConnectionName\n1 on InitializeClass IniFile\n");
        // The shell has left the quotes in place: the profile is the quoted text.
        // Start-up is over once the receive timer has ticked.
        launch({"x", "\"Sales Desk\"", "y"});
        ASSERT_TRUE(waitForLineContaining("CheckTimer"));
        signal(sig);
        expectCleanExit();
        EXPECT_EQ(journalWithoutTicks(), (Lines{"1 Created clsRecorder",
                                                "1 get_ClientReceive",
                                                "2 Created clsRecorder",
                                                "2 get_ClientReceive",
                                                "2 put_Enabled 0",
                                                "3 Created clsRecorder",
                                                "3 get_ClientReceive",
                                                "3 put_Enabled -1",
                                                "1 SetClientParent",
                                                "1 InitializeClass",
                                                "1 > ConnectionName",
                                                "1 < ConnectionName 0 Sales Desk",
                                                "1 > IniFile",
                                                "1 < IniFile 0 " + rec.dir() + "/term.ini",
                                                "2 SetClientParent",
                                                "2 InitializeClass",
                                                "3 SetClientParent",
                                                "3 InitializeClass",
                                                "1 get_ClientEscTree",
                                                "1 get_Enabled",
                                                "1 get_EscTreeCount",
                                                "2 get_ClientEscTree",
                                                "2 get_Enabled",
                                                "3 get_ClientEscTree",
                                                "3 get_Enabled",
                                                "3 get_EscTreeCount",
                                                "1 OnClose",
                                                "2 OnClose",
                                                "3 OnClose",
                                                "1 DestroyClass",
                                                "2 DestroyClass",
                                                "3 DestroyClass",
                                                "1 Destroyed",
                                                "2 Destroyed",
                                                "3 Destroyed"}));
    }
}

TEST_F(ClientRun, APlugInsCloseConnectionEndsTheProgram) {
    rec.writeIni(kPlugins);
    rec.writeScript("2 on CheckTimer#1 CloseConnection\n");
    launch({"Sales Desk"});
    expectCleanExit();
    EXPECT_EQ(rec.linesWithout([](const std::string& l) {
        return contains(l, "CheckTimer") || contains(l, "Created") ||
               contains(l, "ClientReceive") || contains(l, "put_Enabled") ||
               contains(l, "SetClientParent") || contains(l, "InitializeClass") ||
               contains(l, "get_ClientEscTree") || contains(l, "get_Enabled") ||
               contains(l, "get_EscTreeCount");
    }),
              (Lines{"2 > CloseConnection", "1 OnClose", "2 OnClose", "3 OnClose", "1 OnClose",
                     "2 OnClose", "3 OnClose", "1 DestroyClass", "2 DestroyClass", "3 DestroyClass",
                     "2 < CloseConnection 0", "1 Destroyed", "2 Destroyed", "3 Destroyed"}));
}

TEST_F(ClientRun, WithoutTermIniNothingLoadsAndTheProgramStillEndsCleanly) {
    launch({});
    // No connection is attempted, and the user is told where term.ini was
    // looked for.
    const std::string notice =
        "zelclient: No term.ini in " + rec.dir() +
        " (or it cannot be read): no connection; folders searched: " + rec.dir() + " (--home)\n";
    ASSERT_TRUE(waitFor([&] {
        proc.waitForReadyRead(20);
        return contains(standardError(), notice);
    })) << standardError();
    ASSERT_TRUE(waitUntilHandling(SIGTERM)) << standardError();
    ASSERT_EQ(proc.state(), QProcess::Running);
    signal(SIGTERM);
    expectCleanExit();
    EXPECT_TRUE(rec.lines().empty());
}

// A FIFO with no writer in term.ini's place: start-up does not wait on it;
// the file is named as one that cannot be read, nothing is attempted, and
// the program ends on a termination signal.
TEST_F(ClientRun, AFifoInTermIniPlaceHoldsNothingUp) {
    ASSERT_EQ(mkfifo(rec.iniFile().c_str(), 0600), 0);
    launch({});
    const std::string noTermIni =
        "zelclient: No term.ini in " + rec.dir() + " (or it cannot be read): no connection";
    ASSERT_TRUE(waitFor([&] {
        proc.waitForReadyRead(20);
        return contains(standardError(), noTermIni);
    })) << standardError();
    EXPECT_TRUE(contains(standardError(), rec.iniFile() + ": not a regular file\n"))
        << standardError();
    ASSERT_TRUE(waitUntilHandling(SIGTERM)) << standardError();
    signal(SIGTERM);
    expectCleanExit();
}

// --help, -h and --version answer and end; an unknown option or --home
// without a folder is named with the usage, and the program ends with
// status 2 before any window or plug-in (the recording plug-in is listed,
// so its journal would show a start-up). The toolkit's own options are
// neither ours nor wrong. All of it with a display and without any (as over
// SSH): the toolkit is never started for it.
TEST_F(ClientRun, TheCommandLineAnswersHelpVersionAndWrongOptions) {
    const std::string version = "zelclient " + zel::versionLabel() + "\n";
    struct Row {
        QStringList args; // after "--home DIR"
        int status;
        std::string out;   // standard output, or its first line with "..."
        std::string error; // the line standard error names the option in
    };
    const Row rows[] = {
        {{"--help"}, 0, "Usage: zelclient [--home DIR] [\"PROFILE\"]...", ""},
        {{"-h", "Sales"}, 0, "Usage: zelclient [--home DIR] [\"PROFILE\"]...", ""},
        {{"--version"}, 0, version, ""},
        {{"--bogus"}, 2, "", "zelclient: unknown option --bogus"},
        {{"Sales", "-x"}, 2, "", "zelclient: unknown option -x"},
        {{"--home"}, 2, "", "zelclient: option --home needs a folder"},
        {{"-platform", "offscreen", "--display", ":9", "-reverse", "--version"}, 0, version, ""},
        {{"--style=fusion", "-geometry", "80x25", "--bogus"},
         2,
         "",
         "zelclient: unknown option --bogus"},
    };
    // No display: the variables a platform would look for are gone.
    const QStringList noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    rec.writeIni(kPlugins);
    for (const auto& [display, unset] :
         {std::pair{"offscreen", QStringList()}, std::pair{"no display", noDisplay}}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(display) + " " + r.args.join(" ").toStdString());
            launch(r.args, {}, unset);
            ASSERT_TRUE(proc.waitForFinished(10000));
            const std::string out = proc.readAllStandardOutput().toStdString();
            const std::string err = proc.readAllStandardError().toStdString();
            EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(proc.exitCode(), r.status) << err;
            if (r.out.size() > 3 && r.out.substr(r.out.size() - 3) == "...") {
                EXPECT_EQ(out.substr(0, out.find('\n')), r.out.substr(0, r.out.size() - 3)) << out;
                // Where term.ini is looked for.
                EXPECT_TRUE(contains(out, "term.ini is looked for in the --home folder")) << out;
            } else {
                EXPECT_EQ(out, r.out);
            }
            if (r.error.empty()) {
                EXPECT_EQ(err, "");
            } else {
                // The line naming the option, then the usage.
                EXPECT_EQ(err.rfind(r.error + "\nUsage: zelclient [--home DIR] [\"PROFILE\"]\n", 0),
                          0u)
                    << err;
            }
            EXPECT_TRUE(rec.lines().empty());
        }
    }
}

} // namespace
