// The terminal and slave-print plug-in libraries in a session over TCP to
// the simulated host, printing through libcups: a print server that stops
// answering holds up neither the host's bytes nor the user's keys.
#include "LoopbackPeer.h"
#include "PluginLoader.h"
#include "PrivateCupsd.h"
#include "RecJournal.h"
#include "Session.h"
#include "SimHostProcess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

using loopback::waitUntil;
using zeltest::CupsSuite;

namespace {

std::string binDir() {
    const char* d = std::getenv("ZEL_BIN_DIR");
    return d ? d : ".";
}

class View : public zel::SessionView {
public:
    void statusChanged(const std::string&) override {}
    void showStatusWindow() override {}
    void hideStatusWindow() override {}
    void addTrayIcon() override {}
    void removeTrayIcon() override {}
    void setLoggingChecked(bool) override {}
    void programEnded() override {}
};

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
        if (std::string(w->metaObject()->className()) == "frmTerm" && w->isVisible())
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

// The plug-ins print through libcups to a private cupsd, reached through a
// server that can stop answering. Spool files go to a folder of the test.
class PrintingSession : public testing::Test {
protected:
    static void SetUpTestSuite() { suite.start("zelgood", "zelother"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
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
        clock = zel::makeQtSessionClock();
        session = std::make_unique<zel::Session>(
            *clock, [this](const std::string& id) { return loader.createPlugin(id); });
        session->setView(&view);
        session->start("Demo", rec.iniFile());
        session->fileLoggingClicked(); // the session log on, from the start
        ASSERT_TRUE(session->loggingOn());
    }
    std::string sessionLog() const { return readAll(rec.dir() + "/zellog.txt"); }

    static inline CupsSuite suite;
    zeltest::RecFolder rec;
    std::string spoolDir;
    std::optional<ScopedEnv> tmpdir;
    zel::PluginLoader loader{binDir()};
    View view;
    std::unique_ptr<zel::SessionClock> clock;
    std::unique_ptr<zel::Session> session;
};

// The print server takes the connection and never answers. With the bound
// at one second, the host's echo of a key typed while the job waits comes
// before the notice, which names the printer and the reason; once the
// server answers again, a later job prints.
TEST_F(PrintingSession, SilentPrintServerHoldsUpNeitherHostBytesNorKeys) {
    zeltest::StallingServer server(suite.cupsd->port());
    ASSERT_GT(server.port(), 0);
    ScopedEnv cupsServer("CUPS_SERVER", server.server()); // read by the worker at its start
    SimHostProcess host("send \\e[5iFIRST JOB\\r\\n\\e[4i\\e\\x08K1\\r\n"
                        "expect k\nsend ECHO-k\n"
                        "expect n\nsend \\e[5iSECOND JOB\\r\\n\\e[4i\\e\\x08K1\\r\n",
                        1);
    ASSERT_TRUE(host.started());
    start(host.port(), "PrinterName=zelgood\nSpoolType=0\nPrintServerTimeout=1\n");

    ASSERT_TRUE(waitUntil([&] { return terminalWindow() && server.accepted() >= 1; }, 10000))
        << "the first job never reached the print server";
    type('k');
    ASSERT_TRUE(waitUntil([&] { return !noticeBoxes().empty(); }, 15000)) << "no notice";
    const std::string log = sessionLog();
    const size_t echo = log.find("ECHO-k");
    const size_t notice = log.find("did not answer within 1 s");
    ASSERT_NE(echo, std::string::npos) << log;
    ASSERT_NE(notice, std::string::npos) << log;
    EXPECT_LT(echo, notice) << "the echo waited for the print server:\n" << log;
    const std::string text = noticeBoxes()[0]->text().toStdString();
    EXPECT_NE(text.find("could not be printed on \"zelgood\""), std::string::npos) << text;
    EXPECT_NE(text.find("did not answer within 1 s"), std::string::npos) << text;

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

} // namespace
