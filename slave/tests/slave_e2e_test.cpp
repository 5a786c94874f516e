// The terminal and slave-print plug-in libraries in a session over TCP to
// the simulated host, printing through libcups: a print server that stops
// answering holds up neither the host's bytes nor the user's keys.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ClientProcess.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

using zel::simhost::SimHostProcess;

using loopback::waitUntil;
using zeltest::CupsSuite;

namespace {

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

QWidget* terminalWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::string(w->metaObject()->className()) == "zel::term::frmTerm" && w->isVisible())
            return w;
    return nullptr;
}

std::vector<QMessageBox*> noticeBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boxes.push_back(b);
    return boxes;
}

void type(char c) {
    QWidget* w = terminalWindow();
    ASSERT_TRUE(w);
    const QString text(QChar::fromLatin1(c));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A session with the terminal and slave-print plug-ins and the session log
// on. Spool files go to a folder of the test.
class SlaveSession : public testing::Test {
protected:
    void SetUp() override {
        spoolDir = rec.dir() + "/spool";
        std::filesystem::create_directory(spoolDir);
        tmpdir.emplace("TMPDIR", spoolDir);
    }
    void TearDown() override {
        for (QMessageBox* b : noticeBoxes())
            b->close();
        session.reset();
    }
    void start(int port, const std::string& printerKeys) {
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n"
                     "[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\nConnectType=1\n[Printer]\n" + printerKeys);
        clock = zel::makeQtClock();
        session = plugins.session(*clock);
        session->setView(&view);
        session->start("Demo", rec.iniFile());
        session->fileLoggingClicked(); // the session log on, from the start
        ASSERT_TRUE(session->loggingOn());
    }
    std::string sessionLog() const { return readAll(rec.dir() + "/zellog.txt"); }

    zeltest::RecFolder rec;
    std::string spoolDir;
    std::optional<ScopedEnv> tmpdir;
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view;
    std::unique_ptr<zel::Clock> clock;
    std::unique_ptr<zel::Session> session;
};

// The plug-ins print through libcups to a private cupsd, reached through a
// server that can stop answering.
class PrintingSession : public SlaveSession {
protected:
    static void SetUpTestSuite() { suite.start("zelgood", "zelother"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        SlaveSession::SetUp();
    }

    static inline CupsSuite suite;
};

// The print server takes the connection and never answers. The host's echo
// of a key typed while the job waits comes before the notice, which names
// the printer and the reason; once the server answers again, a later job
// prints. The bound is ten seconds, not one: the echo's way through the
// host and back must not race the job's deadline on a loaded machine.
TEST_F(PrintingSession, SilentPrintServerHoldsUpNeitherHostBytesNorKeys) {
    zeltest::StallingServer server(suite.cupsd->port());
    ASSERT_GT(server.port(), 0);
    ScopedEnv cupsServer("CUPS_SERVER", server.server()); // read by the worker at its start
    SimHostProcess host("timeout 60000\n"
                        "send \\e[5iFIRST JOB\\r\\n\\e[4i\\e\\x08K1\\r\n"
                        "expect k\nsend ECHO-k\n"
                        "expect n\nsend \\e[5iSECOND JOB\\r\\n\\e[4i\\e\\x08K1\\r\n",
                        1);
    ASSERT_TRUE(host.started());
    start(host.port(), "PrinterName=zelgood\nSpoolType=0\nPrintServerTimeout=10\n");

    ASSERT_TRUE(waitUntil([&] { return terminalWindow() && server.accepted() >= 1; }, 10000))
        << "the first job never reached the print server";
    type('k');
    ASSERT_TRUE(waitUntil([&] { return !noticeBoxes().empty(); }, 30000)) << "no notice";
    const std::string log = sessionLog();
    const size_t echo = log.find("ECHO-k");
    const size_t notice = log.find("did not answer within 10 s");
    ASSERT_NE(echo, std::string::npos) << log;
    ASSERT_NE(notice, std::string::npos) << log;
    EXPECT_LT(echo, notice) << "the echo waited for the print server:\n" << log;
    const std::string text = noticeBoxes()[0]->text().toStdString();
    EXPECT_NE(text.find("could not be printed on \"zelgood\""), std::string::npos) << text;
    EXPECT_NE(text.find("did not answer within 10 s"), std::string::npos) << text;

    server.recover();
    auto job = std::async(std::launch::async,
                          [] { return suite.listener->receiveJob(std::chrono::seconds(30)); });
    type('n');
    ASSERT_TRUE(waitUntil(
        [&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 35000));
    auto got = job.get();
    ASSERT_TRUE(got) << "the later job did not print; cupsd log:\n" << suite.cupsd->logTail();
    EXPECT_EQ(*got, "SECOND JOB\r\n");
}

// No print server: libcups is pointed at a port nobody listens on, so
// every job fails at once.
class NoPrintServer : public SlaveSession {
protected:
    void SetUp() override {
        SlaveSession::SetUp();
        cups.emplace("CUPS_SERVER", "127.0.0.1:" + std::to_string(loopback::unusedPort()));
    }
    std::optional<ScopedEnv> cups;
};

// The host sends n jobs for a printer that cannot be reached, each put out
// at once by KickSpooler.
std::string failingJobs(int n) {
    std::string script;
    for (int i = 0; i < n; ++i)
        script += "send \\e[5ijob " + std::to_string(i) + "\\r\\n\\e[4i\\e\\x08K1\\r\n";
    return script;
}

std::vector<QMessageBox*> allMessageBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w))
            boxes.push_back(b);
    return boxes;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A thousand failed jobs: one notice window at any moment, counting the
// others; every notice is in the session log.
TEST_F(NoPrintServer, AThousandFailedJobsKeepOneNoticeWindow) {
    SimHostProcess host(failingJobs(1000), 1);
    ASSERT_TRUE(host.started());
    start(host.port(), "PrinterName=zelnowhere\nSpoolType=0\n");
    size_t most = 0;
    auto allTold = [&] {
        most = std::max(most, allMessageBoxes().size());
        auto open = noticeBoxes();
        return most > 1 ||
               (open.size() == 1 && open[0]->informativeText().startsWith("999 more notices"));
    };
    ASSERT_TRUE(waitUntil(allTold, 120000)) << count(sessionLog(), "could not be printed");
    EXPECT_EQ(most, 1u) << "notice windows at once";
    auto open = noticeBoxes();
    ASSERT_EQ(open.size(), 1u);
    const std::string text = open[0]->text().toStdString();
    EXPECT_NE(text.find("could not be printed on \"zelnowhere\""), std::string::npos) << text;
    EXPECT_NE(text.find("cannot reach the print service"), std::string::npos) << text;
    EXPECT_EQ(count(sessionLog(), "could not be printed on \"zelnowhere\""), 1000u);
}

// The real program after a thousand failed jobs: SIGTERM ends it, with
// status 0. (How long it takes is measured in the slave-spool benchmark.)
class Zelclient : public zeltest::ClientProcess {};

TEST_F(Zelclient, EndsOnSigtermAfterAThousandFailedJobs) {
    SimHostProcess host(failingJobs(1000), 1);
    ASSERT_TRUE(host.started());
    std::filesystem::create_directory(rec.dir() + "/spool");
    rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n"
                 "[Demo]\nIP=127.0.0.1\nPort=" +
                 std::to_string(host.port()) +
                 "\nConnectType=1\n[Printer]\nPrinterName=zelnowhere\nSpoolType=0\n");
    launch({"Demo"}, {{"TMPDIR", QString::fromStdString(rec.dir() + "/spool")},
                      {"CUPS_SERVER", QString("127.0.0.1:%1").arg(loopback::unusedPort())}});
    auto told = [&] { return count(standardError(), "zelcltslave: "); };
    QElapsedTimer waited;
    waited.start();
    while (told() < 1000 && running() && waited.elapsed() < 120000)
        proc.waitForReadyRead(200);
    ASSERT_EQ(told(), 1000u);
    signal(SIGTERM);
    expectCleanExit(60000);
}

// A print service that takes connections and never answers holds a job for
// its whole bound (30 s here): SIGTERM meanwhile ends the program at once,
// cleanly, and the job given up is told on standard error with its file.
TEST_F(Zelclient, EndsOnSigtermAtOnceWhileASilentPrintServiceHoldsAJob) {
    zeltest::StallingServer silent;
    ASSERT_GT(silent.port(), 0);
    SimHostProcess host("send \\e[5iHELD JOB\\r\\n\\e[4i\\e\\x08K1\\r\n", 1);
    ASSERT_TRUE(host.started());
    const std::string spool = rec.dir() + "/spool";
    std::filesystem::create_directory(spool);
    rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelcltslave.clsSpooler\n"
                 "[Demo]\nIP=127.0.0.1\nPort=" +
                 std::to_string(host.port()) +
                 "\nConnectType=1\n[Printer]\nPrinterName=zelgood\nSpoolType=0\n");
    launch({"Demo"}, {{"TMPDIR", QString::fromStdString(spool)},
                      {"CUPS_SERVER", QString::fromStdString(silent.server())}});
    ASSERT_TRUE(waitFor([&] { return silent.accepted() >= 1; })) << standardError();
    ASSERT_TRUE(waitUntilHandling(SIGTERM));
    signal(SIGTERM);
    expectCleanExit(5000);
    const std::string told = "zelcltslave: The program ended before the print job prn";
    const size_t at = errors.find(told);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(
        errors.find("was handed to the print service. The job is kept in " + spool + "/prn", at),
        std::string::npos)
        << errors;
}

} // namespace
