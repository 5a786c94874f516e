// The real zelclient with the real recording plug-in library over TCP to
// zelsimhost: connecting, the host's bytes reaching the plug-in, the host
// closing, a clean end on a termination signal while the Disconnected
// dialog waits, and the bytes 255 of a raw host and of a Telnet host.
#include "connections/tests/LoopbackPeer.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using zel::simhost::SimHostProcess;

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

// Bytes as script text: every byte as \xHH.
std::string scriptBytes(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text += "\\x";
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// A host that does not open with a Telnet command is a raw host for the
// whole connection: a print job dense with bytes 255, doubled and in the
// shape of Telnet commands, reaches the plug-in byte for byte, also where
// a write begins with 255, and the host is never answered.
TEST_F(ClientOverTcp, ARawHostsPrintJobWithBytes255ArrivesByteForByte) {
    std::string job = "\x1b[5iab";
    std::string script = "send " + scriptBytes(job) + "\n";
    const std::string starts[] = {"\xff\xfd\x18", "\xff\xff", "\xff\xfa\x18\x01"};
    for (int i = 0; i < 40; ++i) {
        std::string piece = starts[i % 3];
        for (int j = 0; j < 20; ++j) {
            const int pattern[] = {255, 255, 253, 24, 255, 251, 1, 255, 241, 'a' + (i + j) % 26};
            for (int b : pattern)
                piece.push_back(static_cast<char>(b));
        }
        job += piece;
        script += "send " + scriptBytes(piece) + "\npause 5\n";
    }
    job += "\x1b[4iEND";
    script += "send " + scriptBytes("\x1b[4iEND") + "\n";
    SimHostProcess host(script, 1);
    ASSERT_TRUE(host.started());
    launch("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitFor([&] { return received(1).find("END") != std::string::npos; }, 20000))
        << received(1).size();
    EXPECT_EQ(received(1), job);
    EXPECT_EQ(host.recorded(), "") << "a raw host is never answered";
    signal(SIGTERM);
    expectCleanExit();
}

// A host that opens with a Telnet command is a Telnet host for the whole
// connection: however TCP cuts its writes, a doubled 255 is one 255 and a
// command cut by the end of a write is answered, not shown.
TEST_F(ClientOverTcp, ATelnetHostsBytesGiveOneResultWhereverTheyAreCut) {
    SimHostProcess host("send \\xff\\xfd\\x18\npause 100\n"
                        "send A\\xff\npause 100\n"
                        "send \\xffB\\xff\\xfd\npause 100\n"
                        "send \\x1fC\\xff\\xff\npause 100\n"
                        "send END\n",
                        1);
    ASSERT_TRUE(host.started());
    launch("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitFor([&] { return received(1).find("END") != std::string::npos; }, 20000))
        << received(1);
    EXPECT_EQ(received(1), "A\xff"
                           "BC\xff"
                           "END");
    const std::string replies = "\xff\xfc\x18\xff\xfc\x1f";
    EXPECT_TRUE(waitFor([&] { return host.recorded().size() >= replies.size(); }));
    EXPECT_EQ(host.recorded(), replies);
    signal(SIGTERM);
    expectCleanExit();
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
