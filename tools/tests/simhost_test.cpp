#include "connections/CSocket.h"
#include "connections/tests/LoopbackPeer.h"
#include "tools/simhost/SimHostProcess.h"
#include "tools/simhost/SimScript.h"
#include "tools/tests/DemoScript.h"

#include <gtest/gtest.h>

#include <stdexcept>

using zel::simhost::SimHostProcess;

using zel::net::CSocket;
using zel::net::ISocketServer;

using loopback::waitUntil;

namespace {

TEST(SimScript, Escapes) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"plain", "plain"},
        {"\\e[2J", "\x1b[2J"},
        {"a\\r\\n", "a\r\n"},
        {"\\xff\\xFD\\x18", "\xff\xfd\x18"},
        {"\\d255\\d31x", "\xff\x1fx"},
        {"\\0\\s\\\\", std::string("\0 \\", 3)},
        // The byte notation of the test tables.
        {"<ESC>[2J<13><10>", "\x1b[2J\r\n"},
        {"<0><255>", std::string("\0\xff", 2)},
        // Words that are not the notation stay as written.
        {"<table><b>a<b <256> <1234> <> <12", "<table><b>a<b <256> <1234> <> <12"},
        {"<esc>", "<esc>"},
    };
    for (auto& [in, out] : rows)
        EXPECT_EQ(zel::simhost::unescape(in), out) << in;
    for (const char* bad : {"\\", "\\q", "\\x1", "\\d256", "\\dz"})
        EXPECT_THROW(zel::simhost::unescape(bad), std::runtime_error) << bad;
}

TEST(SimScript, Commands) {
    auto steps = zel::simhost::parseScript("# greeting\n\nsend Hi\\r\\n\npause 20\r\ntimeout 50\n"
                                           "expect OK\nclose\n");
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, zel::simhost::Step::Send);
    EXPECT_EQ(steps[0].bytes, "Hi\r\n");
    EXPECT_EQ(steps[1].kind, zel::simhost::Step::Pause);
    EXPECT_EQ(steps[1].ms, 20);
    EXPECT_EQ(steps[2].ms, 50);
    EXPECT_EQ(steps[3].bytes, "OK");
    EXPECT_EQ(steps[4].kind, zel::simhost::Step::Close);
    EXPECT_THROW(zel::simhost::parseScript("pause soon\n"), std::runtime_error);
    steps = zel::simhost::parseScript("echo on\necho off\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, zel::simhost::Step::Echo);
    EXPECT_EQ(steps[0].ms, 1);
    EXPECT_EQ(steps[1].ms, 0);
    EXPECT_THROW(zel::simhost::parseScript("echo\n"), std::runtime_error);
    EXPECT_THROW(zel::simhost::parseScript("jump\n"), std::runtime_error);
}

// What the host echoes: the client's bytes without its Telnet commands,
// however the stream is cut.
TEST(SimScript, TelnetDataLeavesOutTheOptionAnswers) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"abc\r", "abc\r"},
        {"\xff\xfc\x18hi", "hi"},           // WONT terminal type
        {"a\xff\xfe\x01-b", "a-b"},         // DONT echo
        {"\xff\xf3x", "x"},                 // a two-byte command (break)
        {"\xff\xffy", "\xffy"},             // a doubled 255 is data
        {"\xff\xfb\x03\xff\xfd\x01z", "z"}, // two answers in a row
    };
    for (const auto& [bytes, out] : rows) {
        zel::simhost::TelnetData whole;
        EXPECT_EQ(whole.take(bytes), out) << bytes;
        zel::simhost::TelnetData oneByOne;
        std::string taken;
        for (char c : bytes)
            taken += oneByOne.take(std::string(1, c));
        EXPECT_EQ(taken, out) << bytes << " byte by byte";
    }
}

struct Client : ISocketServer {
    CSocket sock;
    std::string received;
    bool connected = false, closed = false;
    Client() { sock.SetCallback(1, this); }
    void OnClose(int16_t) override { closed = true; }
    void OnConnect(int16_t) override { connected = true; }
    void OnConnectionRequest(int16_t, int32_t) override {}
    void OnDataArrival(int16_t, int32_t n) override {
        std::string got;
        sock.GetData(got, n);
        received += got;
    }
    void OnError(int16_t, int16_t, std::string&, int32_t, const std::string&, const std::string&,
                 int32_t, bool&) override {}
    void OnSendComplete(int16_t) override {}
    void OnSendProgress(int16_t, int32_t, int32_t) override {}
};

TEST(SimHost, PlaysTheScriptAndRecordsWhatItReceives) {
    SimHostProcess host("send login:\\s\nexpect guest\\r\nsend \\e[Hwelcome\npause 50\nclose\n", 1);
    ASSERT_TRUE(host.started());
    Client c;
    c.sock.Connect("127.0.0.1", host.port());
    ASSERT_TRUE(waitUntil([&] { return c.received == "login: "; }));
    c.sock.SendData("guest\r");
    ASSERT_TRUE(waitUntil([&] { return c.closed; }));
    EXPECT_EQ(c.received, "login: \x1b[Hwelcome");
    EXPECT_EQ(host.recorded(), "guest\r");
}

// With echo on, what the client types comes back (its option answers do
// not); with echo off it does not. Everything is recorded either way.
TEST(SimHost, EchoesWhatTheClientTypesWhileEchoIsOn) {
    SimHostProcess host("echo on\nexpect x\nsend !\necho off\nexpect y\nsend .\n", 1);
    ASSERT_TRUE(host.started());
    Client c;
    c.sock.Connect("127.0.0.1", host.port());
    ASSERT_TRUE(waitUntil([&] { return c.connected; }));
    c.sock.SendData(std::string("ab\xff\xfc\x18x", 6));
    ASSERT_TRUE(waitUntil([&] { return c.received == "abx!"; })) << c.received;
    c.sock.SendData("y");
    ASSERT_TRUE(waitUntil([&] { return c.received == "abx!."; })) << c.received;
    EXPECT_EQ(host.recorded(), std::string("ab\xff\xfc\x18xy", 7));
}

// The demo session shows what the user types: its host said it will echo,
// and does, up to the line end that ends the wait.
TEST(SimHost, TheDemoEchoesTheLineTheUserTypes) {
    const std::string script = demotest::demoScript();
    ASSERT_FALSE(script.empty()) << "tools/demo/demo.script not found";
    SimHostProcess host(script, 1);
    ASSERT_TRUE(host.started());
    Client c;
    c.sock.Connect("127.0.0.1", host.port());
    const std::string prompt = "Type a line and press Enter: ";
    ASSERT_TRUE(waitUntil([&] { return c.received.find(prompt) != std::string::npos; }));
    c.sock.SendData("hello\r");
    ASSERT_TRUE(waitUntil([&] { return c.received.find("Thank you.") != std::string::npos; }))
        << c.received;
    EXPECT_NE(c.received.find(prompt + "hello\r\r\n\r\nThank you."), std::string::npos)
        << c.received;
}

// An expect that the session's end cuts short is no error; one that waits
// out its time while the client stays is.
TEST(SimHost, AnExpectCutShortByTheClientsEndIsNoError) {
    const struct {
        const char* name;
        bool clientCloses;
        std::string said;
    } rows[] = {
        {"the client quits", true, ""},
        {"the client stays silent", false, "zelsimhost: expected bytes did not come\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        testing::internal::CaptureStderr(); // the host writes to the test's standard error
        std::string said;
        {
            SimHostProcess host("timeout 300\nexpect never\nsend done\n", 1);
            ASSERT_TRUE(host.started());
            Client c;
            c.sock.Connect("127.0.0.1", host.port());
            ASSERT_TRUE(waitUntil([&] { return c.connected; }));
            if (r.clientCloses)
                c.sock.CloseSocket();
            else
                ASSERT_TRUE(waitUntil([&] { return c.received == "done"; }, 5000));
            c.sock.CloseSocket();
            EXPECT_TRUE(host.waitForEnd(5000));
            said = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(said, r.said);
    }
}

} // namespace
