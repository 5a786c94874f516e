// The real zelclient with the terminal and form-print plug-ins over TCP to
// zelsimhost, libcups pointed at a print service that takes connections and
// never answers, and a plug-in that plays the user (terminal/window/tests/
// uidriver). A form printed straight away, and the preview's Print button,
// hold nothing up: the host's report right after comes back while the
// print worker waits. SIGTERM then ends the program at once, cleanly.
//
// And with a print service that answers (a private cupsd whose default
// queue feeds a listener here): a form printed straight away and followed
// by a log-out in the same write reaches the printer.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using zel::simhost::SimHostProcess;

namespace {

using zeltest::contains;

class FormProgram : public zeltest::ClientProcess {};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The form's records in the host script's notation: fields separated by
// byte 29, lines ended by CR LF.
const std::string kForm = "TEXT\\x1din:1\\x1din:1\\x1d\\x1d\\x1d\\x1d\\x1dA form\\r\\n"
                          "BOX\\x1din:1\\x1din:2\\x1din:3\\x1din:1\\r\\n";

TEST_F(FormProgram, PrintPathsWithASilentPrintServiceHoldNothingUp) {
    struct Case {
        const char* what;
        std::string script;
        const char* toldAtTheEnd; // on standard error, or nullptr
    } cases[] = {
        {"printed straight away",
         "send \\x1f"
         "FCPRT\\x1f" +
             kForm +
             "\\x1f"
             "FCOFF\\x1f\n"
             "send \\x1fUI report turned\\x1f\n",
         "zelcltrental: The program ended before the form could be printed. Its records are "
         "kept in "},
        {"the preview's Print button",
         "send \\x1f"
         "FCON\\x1f" +
             kForm +
             "\\x1f"
             "FCOFF\\x1f\n"
             "send \\x1fUI button cmdPrint\\x1f\n"
             "expect clicked\\r\n"
             "send \\x1fUI report turned\\x1f\n"
             // Closed while the print worker still waits for the printers
             // (the next case leaves it open to the end).
             "expect turned\n"
             "send \\x1fUI button cmdCancel\\x1f\n",
         nullptr},
        {"the preview's Print button, the preview still open at the end",
         "send \\x1f"
         "FCON\\x1f" +
             kForm +
             "\\x1f"
             "FCOFF\\x1f\n"
             "send \\x1fUI button cmdPrint\\x1f\n"
             "expect clicked\\r\n"
             "send \\x1fUI report turned\\x1f\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zeltest::StallingServer silent;
        ASSERT_GT(silent.port(), 0);
        SimHostProcess host(c.script, 1);
        ASSERT_TRUE(host.started());
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltrental.clsFormSpool\n"
                     "3=zeltestui.clsUiDriver\n[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(host.port()) + "\nConnectType=1\n");
        errors.clear();
        launch({"Demo"}, {{"CUPS_SERVER", QString::fromStdString(silent.server())},
                          {"TMPDIR", QString::fromStdString(rec.dir())}});
        ASSERT_TRUE(waitFor([&] { return silent.accepted() >= 1; }))
            << "the print service was never asked\n"
            << host.recorded() << "\n"
            << standardError();
        EXPECT_TRUE(waitFor([&] { return contains(host.recorded(), "turned windows="); }, 5000))
            << host.recorded() << "\n"
            << standardError();
        if (contains(c.script, "cmdCancel")) {
            EXPECT_TRUE(waitFor([&] { return countOf(host.recorded(), "clicked\r") == 2; }, 5000))
                << host.recorded();
        }
        ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
        ASSERT_TRUE(waitUntilHandling(SIGTERM));
        signal(SIGTERM);
        expectCleanExit(5000);
        if (c.toldAtTheEnd) {
            EXPECT_NE(errors.find(std::string(c.toldAtTheEnd) + rec.dir() + "/zel"),
                      std::string::npos)
                << errors;
        }
    }
}

class FormProgramWithPrinter : public zeltest::ClientProcess {
protected:
    static void SetUpTestSuite() { suite.start("zelformdefault", "zelformother"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
    }
    // The form's spool files and printed pages in the program's $TMPDIR.
    std::vector<std::string> formFiles() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(rec.dir())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("zel", 0) == 0 &&
                (e.path().extension() == ".TMP" || e.path().extension() == ".pdf"))
                files.push_back(name);
        }
        return files;
    }

    static inline zeltest::CupsSuite suite;
};

// The host ends a form printed straight away and logs the user out in the
// same write: the form is a finished job, which the log-out does not drop.
// It reaches the printer, nothing is told, and its spool file and printed
// pages are gone once it is handed over.
TEST_F(FormProgramWithPrinter, ALogOutInTheSameWriteAsTheEndCommandStillPrints) {
    SimHostProcess host("send \\x1f"
                        "FCPRT\\x1f" +
                            kForm +
                            "\\x1f"
                            "FCOFF\\x1f\\x1fzellogoff\\x1f\n",
                        1);
    ASSERT_TRUE(host.started());
    rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltrental.clsFormSpool\n"
                 "[Demo]\nIP=127.0.0.1\nPort=" +
                 std::to_string(host.port()) + "\nConnectType=1\n");
    launch({"Demo"}, {{"TMPDIR", QString::fromStdString(rec.dir())}});
    const auto job = suite.listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(job) << "no job reached the printer\n"
                     << standardError() << "\ncupsd log:\n"
                     << suite.cupsd->logTail();
    EXPECT_EQ(job->rfind("%PDF-", 0), 0u) << "the form's pages as one PDF";
    EXPECT_TRUE(waitFor([&] { return formFiles().empty(); }, 10000))
        << "left: " << (formFiles().empty() ? std::string() : formFiles().front());
    ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
    ASSERT_TRUE(waitUntilHandling(SIGTERM));
    signal(SIGTERM);
    expectCleanExit(5000);
    EXPECT_EQ(errors.find("zelcltrental:"), std::string::npos) << errors;
    EXPECT_FALSE(suite.listener->receiveJob(std::chrono::seconds(1))) << "one job only";
}

} // namespace
