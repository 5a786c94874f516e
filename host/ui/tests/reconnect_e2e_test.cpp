// A connection that drops while a plug-in holds the stream, then Reconnect:
// the real session, status window and Disconnected dialog over loopback to
// zelsimhost. Plug-in 1 stands for the terminal (its received bytes are the
// screen); plug-in 2 stands for slave printing: it takes the stream on
// ESC [5i, gives it back on ESC [4i, and outputs its job at OnClose.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "host/ui/frmDisconnect.h"
#include "host/ui/frmMain.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using zel::simhost::SimHostProcess;

using loopback::waitUntil;
using Lines = std::vector<std::string>;

namespace {

const char* kPrinterScript = "2 pattern 0 <ESC>[5i\n2 pattern 1 <ESC>[4i\n"
                             "2 process-result 1 2\n2 process-result 2 3\n";

class Reconnect : public testing::Test {
protected:
    void open(int port) {
        rec.writeScript(kPrinterScript);
        writeProfile(port);
        clock = zel::makeQtClock();
        session = plugins.session(*clock);
        window = std::make_unique<zel::frmMain>(*session, [] { return true; });
        window->setProgramEndedHandler([] {});
        window->load("Demo", rec.iniFile());
    }
    void writeProfile(int port) {
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n"
                     "IP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\n");
    }
    void TearDown() override {
        window.reset();
        session.reset();
    }
    bool journalHas(const std::string& line) const {
        const Lines l = rec.lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool dialogUp() const {
        return window->disconnectDialog() && window->disconnectDialog()->isVisible();
    }
    // The bytes plug-in n received; and its connection calls in order, each
    // run of received bytes between them as one "data" line.
    std::string received(int n) const {
        std::string data;
        const std::string prefix = std::to_string(n) + " ReceiveData ";
        for (const std::string& l : rec.lines())
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        return data;
    }
    size_t checkTimerCalls(int n) const {
        const Lines l = rec.lines();
        return static_cast<size_t>(
            std::count(l.begin(), l.end(), std::to_string(n) + " CheckTimer"));
    }
    Lines dataAndClose(int n) const {
        Lines out;
        const std::string me = std::to_string(n) + " ";
        for (const std::string& l : rec.lines()) {
            if (l.rfind(me, 0) != 0)
                continue;
            if (zeltest::contains(l, "ReceiveData")) {
                if (out.empty() || out.back() != "data")
                    out.push_back("data");
            } else if (zeltest::contains(l, "OnClose") || zeltest::contains(l, "OnConnection")) {
                out.push_back(l.substr(me.size()));
            }
        }
        return out;
    }

    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    std::unique_ptr<zel::Clock> clock;
    std::unique_ptr<zel::Session> session;
    std::unique_ptr<zel::frmMain> window;
};

TEST_F(Reconnect, ALineDropInsideAPrintJobLeavesTheNextConnectionToTheScreen) {
    // The line drops in the middle of a job, three bytes into an escape
    // sequence that never ends.
    SimHostProcess first("send Login: \\r\\n\\e[5iPAGE ONE\\r\\n\\e[4\npause 300\nreset\n", 1);
    SimHostProcess second("send \\e[2JLogin: \\r\\n\npause 100\nsend \\x1fzeladdin\\x1f\n"
                          "expect \\x1fZEL ADDIN\n",
                          1);
    ASSERT_TRUE(first.started() && second.started());
    open(first.port());
    ASSERT_TRUE(waitUntil([&] { return dialogUp(); }, 8000));
    // The cut job got all it was sent, the three held bytes included, before
    // its OnClose output it.
    EXPECT_EQ(received(2), "PAGE ONE\r\n\x1b[4");
    EXPECT_EQ(dataAndClose(2), (Lines{"OnConnection", "data", "OnClose"}));
    EXPECT_EQ(received(1), "Login: \r\n");

    writeProfile(second.port());
    rec.clearJournal();
    QTest::mouseClick(window->disconnectDialog()->cmdReconnect, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return second.recorded().find("\x1fZEL ADDIN") != std::string::npos; }, 8000));
    EXPECT_EQ(second.recorded().rfind("\x1fZEL CLIENT ", 0), 0u) << second.recorded();
    EXPECT_EQ(received(1), "\x1b[2JLogin: \r\n");
    EXPECT_EQ(received(2), "");
    // No stale flush later hands the printer anything either: the receive
    // timer ticks three more times on the real clock (each gives up what
    // has waited too long, then calls CheckTimer).
    const size_t ticks = checkTimerCalls(1);
    ASSERT_TRUE(waitUntil([&] { return checkTimerCalls(1) >= ticks + 3; }, 8000));
    EXPECT_EQ(received(2), "");
}

} // namespace
