// The real zelclient with the recording plug-in library over a modem: the
// simulated modem on a pseudo-terminal pair ([CommPorts] maps COM1 to it)
// answers the initialisation and the dialling, then bridges the line to
// zelsimhost. The host's bytes reach the plug-in, the plug-in's output
// reaches the host (also what it sends when it hears of the connection),
// and the program ends cleanly on a termination signal, also in the middle
// of a dialling wait.
#include "connections/tests/ModemRig.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using modemtest::waitUntil;
using zel::sim::SimModem;
using zel::simhost::SimHostProcess;

namespace {

class ClientOverModem : public zeltest::ClientProcess {
protected:
    void launch(SimModem& modem, const std::string& script) {
        rec.writeScript(script);
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n[Demo]\nConnectType=3\nCommPort=1\n"
                     "CommPhone=5551234\n[CommPorts]\nCOM1=" +
                     modem.device() + "\n");
        ClientProcess::launch({"Demo"});
    }
    // The modem runs on this process's event loop: waits let it run.
    bool lineSeen(const std::string& line, int ms = 10000) {
        return waitUntil([&] { return countLines(line) > 0; }, ms);
    }
    std::string received() const { return rec.receivedData(); }
    void modemAnswersInit(SimModem& modem) {
        modem.answer("AT Z", "\r\nOK\r\n");
        modem.answer("AT X4", "\r\nOK\r\n");
    }
};

TEST_F(ClientOverModem, HostBytesBothWaysThroughTheModem) {
    SimHostProcess host("send Welcome to the host\\r\\n\nexpect LOGIN\nsend Password:\n", 1);
    ASSERT_TRUE(host.started());
    SimModem modem;
    ASSERT_TRUE(modem.ok());
    modemAnswersInit(modem);
    modem.answer("ATDT", "\r\nCONNECT 28800/V42BIS\r\n");
    modem.bridgeTo(host.port());
    // The plug-in sends as soon as it hears of the connection: the
    // connected flag must stand by then, or the send path drops it.
    launch(modem, "1 on OnConnection SendString LOGIN\n");
    ASSERT_TRUE(lineSeen("1 OnConnection"));
    ASSERT_TRUE(waitUntil([&] { return received().find("Password:") != std::string::npos; }));
    EXPECT_EQ(received(), "Welcome to the host\r\nPassword:");
    EXPECT_EQ(host.recorded(), "LOGIN");
    EXPECT_EQ(modem.commands(),
              (std::vector<std::string>{"AT Z", "AT X4 V1 E1 S7=60", "ATDT 5551234"}));
    signal(SIGTERM);
    expectCleanExit();
    EXPECT_EQ(countLines("1 OnClose"), 1u);
}

TEST_F(ClientOverModem, TerminationDuringADialWaitEndsAtOnce) {
    SimModem modem;
    ASSERT_TRUE(modem.ok());
    modemAnswersInit(modem); // and never answers the dialling
    launch(modem, "");
    ASSERT_TRUE(waitUntil([&] { return modem.commands().size() == 3; }));
    ASSERT_TRUE(waitUntilHandling(SIGTERM));
    signal(SIGTERM);
    expectCleanExit(5000);
    // The port was let go: no lock file of ours is left.
    std::string name = modem.device().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    EXPECT_FALSE(std::filesystem::exists("/var/lock/LCK.." + name));
    EXPECT_EQ(countLines("1 OnConnection"), 0u);
}

} // namespace
