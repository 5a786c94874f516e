// The real zelclient with the real recording plug-in library over TCP to
// zelsimhost: connecting, the host's bytes reaching the plug-in, the host
// closing, and a clean end on a termination signal while the Disconnected
// dialog waits.
#include "connections/tests/LoopbackPeer.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using simhost::SimHostProcess;

namespace {

class ClientOverTcp : public zeltest::ClientProcess {
protected:
    void launch(const std::string& profileKeys, const std::string& script = "") {
        rec.writeScript(script);
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n" +
                     profileKeys);
        ClientProcess::launch({"Demo"});
    }
    std::string received(int n) const {
        std::string data;
        std::string prefix = std::to_string(n) + " ReceiveData ";
        for (const std::string& l : rec.lines())
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        return data;
    }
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
    // The program goes on with the dialog up: its receive timer ticks again.
    const size_t ticks = countLines("1 CheckTimer");
    ASSERT_TRUE(waitFor([&] { return countLines("1 CheckTimer") > ticks; }));
    ASSERT_EQ(proc.state(), QProcess::Running);
    signal(SIGTERM);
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
    signal(SIGTERM);
    expectCleanExit();
}

} // namespace
