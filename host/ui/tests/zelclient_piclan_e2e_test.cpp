// The real zelclient on a PicLan profile (ConnectType 2): the program binds
// the driver double's library by the name in term.ini, and the double's
// connection is bridged to zelsimhost, so the host's bytes reach the
// recording plug-in and the plug-in's output reaches the host. The
// double's behaviour comes from the environment (PlanDriverDouble::
// configureFromEnvironment).
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using zel::simhost::SimHostProcess;

namespace {

using Env = std::vector<std::pair<QString, QString>>;

class ClientOverPicLan : public zeltest::ClientProcess {
protected:
    void launch(const std::string& driver, const std::string& script, Env env) {
        rec.writeScript(script);
        rec.writeIni("[Misc]\nPicLanDriver=" + driver +
                     "\n[AddIn]\n1=zeltestrec.clsRecorder\n[Demo]\nConnectType=2\n"
                     "PicLanHost=DBHOST\nPicLanPort=12\n");
        env.emplace_back("ZEL_PLUGIN_DIR", QString::fromStdString(zeltest::binDir()));
        ClientProcess::launch({"Demo"}, env);
    }
    Env bridgedTo(const SimHostProcess& host, Env more = {}) {
        more.emplace_back("PLANDOUBLE_PEER_PORT", QString::number(host.port()));
        more.emplace_back("PLANDOUBLE_SERVERS", "DBHOST:1,OTHER:3");
        return more;
    }
    std::string received() const { return rec.receivedData(); }
    // The bytes of each receiving bracket in turn.
    std::vector<std::string> brackets() const {
        std::vector<std::string> out;
        for (const std::string& l : rec.lines()) {
            if (l == "1 ReceiveStart")
                out.emplace_back();
            else if (l.rfind("1 ReceiveData ", 0) == 0 && !out.empty())
                out.back().push_back(static_cast<char>(std::stoi(l.substr(14))));
        }
        return out;
    }
    void endProgram() {
        signal(SIGTERM);
        expectCleanExit();
    }
};

// 3000 bytes, every value from 1 to 255 (the receive path drops NUL) in turn,
// as one host write, in the script's hexadecimal escapes.
std::string hostBlock(std::string& bytes) {
    std::string escaped;
    for (int i = 0; i < 3000; ++i) {
        const auto b = static_cast<unsigned char>(1 + i % 255);
        bytes.push_back(static_cast<char>(b));
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        escaped += hex;
    }
    return escaped;
}

TEST_F(ClientOverPicLan, ConnectsThroughTheDriverByNameAndReceivesInBracketsOf2048) {
    std::string bytes;
    SimHostProcess host("send " + hostBlock(bytes) + "\nexpect ok\n", 1);
    ASSERT_TRUE(host.started());
    launch("libplandouble.so", "1 on ReceiveEnd#2 SendString ok\n", bridgedTo(host));
    ASSERT_TRUE(waitForLine("1 OnConnection")) << standardError();
    ASSERT_TRUE(waitFor([&] { return received().size() >= bytes.size(); })) << standardError();
    EXPECT_EQ(received(), bytes);
    const std::vector<std::string> b = brackets();
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b[0], bytes.substr(0, 2048)); // bytes 128 to 255 unchanged among them
    EXPECT_TRUE(waitFor([&] { return host.recorded() == "ok"; })) << host.recorded();
    endProgram();
}

TEST_F(ClientOverPicLan, TwelveRefusedWritesCloseTheConnectionAndElevenDoNot) {
    for (int refusals : {11, 12}) {
        SCOPED_TRACE(refusals);
        SimHostProcess host("send hello\n", 1);
        ASSERT_TRUE(host.started());
        launch("libplandouble.so", "1 on ReceiveEnd#1 SendString key\n",
               bridgedTo(host, {{"PLANDOUBLE_REFUSE_WRITES", QString::number(refusals)}}));
        ASSERT_TRUE(waitForLine("1 OnConnection")) << standardError();
        if (refusals == 12) {
            // About 1.1 s of pauses, then the connection is given up.
            EXPECT_TRUE(waitForLine("1 OnClose")) << standardError();
            EXPECT_EQ(host.recorded(), "");
        } else {
            EXPECT_TRUE(waitFor([&] { return host.recorded() == "key"; })) << host.recorded();
            EXPECT_EQ(countLines("1 OnClose"), 0u);
        }
        endProgram();
        rec.clearJournal();
        proc.close();
    }
}

TEST_F(ClientOverPicLan, OutputDuringAWaitingWriteGoesOutAfterItInOrder) {
    SimHostProcess host("send A\npause 300\nsend B\nexpect firstsecond\n", 1);
    ASSERT_TRUE(host.started());
    launch("libplandouble.so",
           "1 on ReceiveEnd#1 SendString first\n1 on ReceiveEnd#2 SendString second\n",
           bridgedTo(host, {{"PLANDOUBLE_BUSY_WRITE_MS", "1500"}}));
    ASSERT_TRUE(waitForLine("1 OnConnection")) << standardError();
    // The second piece of output comes while the first write still waits:
    // the poll goes on meanwhile.
    ASSERT_TRUE(waitForLine("1 < SendString 0", 5000));
    EXPECT_TRUE(waitFor([&] { return countLines("1 < SendString 0") == 2; }, 1000));
    EXPECT_EQ(host.recorded(), "");
    EXPECT_TRUE(waitFor([&] { return host.recorded() == "firstsecond"; })) << host.recorded();
    endProgram();
}

TEST_F(ClientOverPicLan, AMissingDriverGivesTheConnectionError) {
    launch("libnosuchplan.so", "", {});
    ASSERT_TRUE(waitForLine("1 CheckTimer")); // started and ticking
    EXPECT_TRUE(waitFor([&] {
        proc.waitForReadyRead(20); // the pipe is read only when asked
        return standardError().find("PicLan driver library not found: libnosuchplan.so") !=
               std::string::npos;
    }));
    EXPECT_EQ(countLines("1 OnConnection"), 0u);
    endProgram();
}

} // namespace
