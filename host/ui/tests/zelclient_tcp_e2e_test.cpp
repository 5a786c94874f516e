// The real zelclient with the real recording plug-in library over TCP to
// zelsimhost: connecting, the host's bytes reaching the plug-in, the host
// closing, and a clean end on a termination signal while the Disconnected
// dialog waits.
#include "connections/tests/LoopbackPeer.h"
#include "testsupport/RecJournal.h"
#include "tools/simhost/SimHostProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

QString program() {
    const char* d = std::getenv("ZEL_BIN_DIR");
    return QString::fromLocal8Bit(d ? d : ".") + "/zelclient";
}

class ClientOverTcp : public testing::Test {
protected:
    void launch(const std::string& profileKeys, const std::string& script = "") {
        rec.writeScript(script);
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n" +
                     profileKeys);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZEL_RECPLUGIN_JOURNAL", QString::fromStdString(rec.journal()));
        env.insert("ZEL_RECPLUGIN_SCRIPT", QString::fromStdString(rec.script()));
        env.remove("ZEL_HOME");
        env.remove("ZEL_PLUGIN_DIR");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedChannels);
        proc.start(program(), {"--home", QString::fromStdString(rec.dir()), "Demo"});
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    bool waitForLine(const std::string& line, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 20) {
            Lines j = rec.lines();
            if (std::find(j.begin(), j.end(), line) != j.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void expectCleanExit() {
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
    }
    std::string received(int n) const {
        std::string data;
        std::string prefix = std::to_string(n) + " ReceiveData ";
        for (const std::string& l : rec.lines())
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        return data;
    }
    void TearDown() override {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }

    zeltest::RecFolder rec;
    QProcess proc;
};

TEST_F(ClientOverTcp, ConnectsReceivesAndEndsCleanlyWhileTheDialogWaits) {
    SimHostProcess host("send \\e[2JHello from the host\\r\\n\nexpect \\x1c\npause 100\nclose\n",
                        1);
    ASSERT_TRUE(host.started());
    launch("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n",
           "1 on ReceiveEnd#1 SendBreak\n");
    ASSERT_TRUE(waitForLine("1 OnConnection"));
    EXPECT_TRUE(waitForLine("2 OnConnection"));
    // The host closes after the break; a second later the plug-ins hear of
    // it and the dialog is up.
    ASSERT_TRUE(waitForLine("2 OnClose", 10000));
    EXPECT_EQ(received(1), "\x1b[2JHello from the host\r\n");
    EXPECT_EQ(host.recorded(), "\x1c");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(proc.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    expectCleanExit();
    EXPECT_TRUE(waitForLine("1 DestroyClass", 100));
    EXPECT_TRUE(waitForLine("2 Destroyed", 100));
}

TEST_F(ClientOverTcp, ConnectTypeFourAttemptsNothing) {
    loopback::Listener listener;
    launch("IP=127.0.0.1\nPort=" + std::to_string(listener.port) + "\nConnectType=4\n");
    ASSERT_TRUE(waitForLine("1 CheckTimer")); // started and ticking
    EXPECT_EQ(listener.accept(500), -1);
    EXPECT_FALSE(waitForLine("1 OnConnection", 100));
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    expectCleanExit();
}

} // namespace
