// Connection control end to end: the session with recording plug-ins over
// loopback to zelsimhost. The sockets' events come over the real event
// loop; the session's timers (opening, the one-second close, the connect
// time-out) run on a manual clock. The real program over TCP
// (zelclient_tcp_e2e) keeps the close rule on the real clock.
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "host/core/Version.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <thread>

using zel::simhost::SimHostProcess;

using zel::net::CSocket;

using loopback::waitUntil;
using Lines = std::vector<std::string>;
using zeltest::RecordingView;

namespace {

// The status window's showing and hiding, the Disconnected dialog and the
// end of the program.
constexpr unsigned kViewEvents =
    RecordingView::kWindow | RecordingView::kDisconnected | RecordingView::kEnded;

class ConnectionTest : public testing::Test {
protected:
    void start(const std::string& profileKeys, const std::string& script = "") {
        rec.writeScript(script);
        writeProfile(profileKeys);
        session = plugins.session(clock);
        session->setView(&view);
        session->start("Demo", rec.iniFile());
        clock.advance(zel::Session::kOpenConnectionMs); // the attempt starts
    }
    // The connection is lost: its one-second close timer waits.
    bool waitForLoss(int ms = 5000) {
        return waitUntil([&] { return session->connection().tmrCloseConnection().isActive(); }, ms);
    }
    // The close timer's second passes: the plug-ins hear of the close.
    void closeTimerRuns() { clock.advance(zel::ConnectionControl::kCloseConnectionMs); }
    void writeProfile(const std::string& profileKeys) {
        rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n2=zeltestrec.clsRecorder\n[Demo]\n" +
                     profileKeys);
    }
    // The profile as read again after term.ini's profile holds only `line`.
    const zel::ConnectionProfileData& profileAfter(const std::string& line) {
        writeProfile(line + "\n");
        session->connection().readProfile();
        return session->connection().profile();
    }
    bool journalHas(const std::string& line) const {
        Lines l = rec.lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // The journal lines of plug-in n.
    Lines received(int n) const {
        std::string data;
        for (const std::string& l : rec.lines()) {
            std::string prefix = std::to_string(n) + " ReceiveData ";
            if (l.rfind(prefix, 0) == 0)
                data.push_back(static_cast<char>(std::stoi(l.substr(prefix.size()))));
        }
        return {data};
    }

    zeltest::RecFolder rec;
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view{kViewEvents};
    zeltest::ManualClock clock;
    std::unique_ptr<zel::Session> session;
};

TEST_F(ConnectionTest, ConnectDeliverAndAHostThatCloses) {
    // The pause keeps the negotiation in a chunk of its own: data in the
    // same chunk would be read as further option codes.
    SimHostProcess host(
        "send \\xff\\xfd\\x18\npause 300\nexpect hello\nsend Welcome\\r\\n\nexpect \\x1c\n"
        "pause 100\nclose\n",
        1);
    ASSERT_TRUE(host.started());
    start("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\nConnectType=1\n",
          "1 on OnConnection SendString hello\n1 on ReceiveEnd#2 SendBreak\n");

    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_TRUE(session->isConnected());
    EXPECT_TRUE(journalHas("1 OnConnection"));
    EXPECT_TRUE(journalHas("2 OnConnection"));
    EXPECT_EQ(session->connection().profile().port, host.port());

    // The host's text reaches the first plug-in; the host closes; one
    // second later the plug-ins hear of it and the dialog shows the text.
    ASSERT_TRUE(waitForLoss(8000))
        << "the host received: " << host.recorded() << ", plug-in 1 received: " << received(1)[0];
    closeTimerRuns();
    ASSERT_TRUE(view.disconnectedShown());
    EXPECT_EQ(received(1), Lines{"Welcome\r\n"});
    EXPECT_TRUE(journalHas("1 OnClose"));
    EXPECT_TRUE(journalHas("2 OnClose"));
    EXPECT_EQ(view.events.back(), "disconnected Connection closed by the remote computer.");
    EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(session->connecting());
    // The plug-in's text at connection, the refusal, the break.
    EXPECT_EQ(host.recorded(), std::string("hello\xff\xfc\x18\x1c", 9));
}

TEST_F(ConnectionTest, TheCloseComesAboutOneSecondAfterTheLoss) {
    SimHostProcess host("pause 100\nclose\n", 1);
    ASSERT_TRUE(host.started());
    start("Port=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }, 5000));
    const int64_t lossAt = clock.nowMs();
    EXPECT_FALSE(journalHas("1 OnClose"));
    while (!view.disconnectedShown() && clock.nowMs() - lossAt < 5000)
        clock.advance(100);
    ASSERT_TRUE(view.disconnectedShown());
    EXPECT_GE(clock.nowMs() - lossAt, 900);
    EXPECT_LE(clock.nowMs() - lossAt, 4000);
}

TEST_F(ConnectionTest, RefusedThenReconnectReadsTheEditedPort) {
    SimHostProcess host("send ready\n", 1);
    ASSERT_TRUE(host.started());
    const int refusing = loopback::unusedPort();
    start("IP=127.0.0.1\nPort=" + std::to_string(refusing) + "\n");
    ASSERT_TRUE(waitForLoss());
    closeTimerRuns();
    ASSERT_TRUE(view.disconnectedShown());
    // The text names the place, in the dialog and on the status line.
    const std::string refused =
        "10061 - Connection refused (127.0.0.1:" + std::to_string(refusing) + ")";
    EXPECT_EQ(view.events.back(), "disconnected " + refused);
    EXPECT_EQ(view.status, refused);
    EXPECT_FALSE(journalHas("1 OnConnection"));

    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    view.events.clear();
    session->disconnectedAnswered(2);
    EXPECT_EQ(view.events.front(), "show");
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_EQ(session->connection().profile().port, host.port());
    ASSERT_TRUE(waitUntil([&] { return received(1) == Lines{"ready"}; }, 5000));
}

// Mended: a failure known at once leaves no socket behind that would end
// the program at the next attempt; Reconnect simply connects again.
TEST_F(ConnectionTest, ReconnectAfterAnImmediateFailureConnects) {
    SimHostProcess host("send ready\n", 1);
    ASSERT_TRUE(host.started());
    start("IP=\nPort=" + std::to_string(host.port()) + "\n");
    ASSERT_TRUE(waitUntil([&] { return view.disconnectedShown(); }, 5000));
    EXPECT_EQ(view.events.back(), "disconnected Connection Error: (10049) Cannot assign requested "
                                  "address (:" +
                                      std::to_string(host.port()) + ")");
    EXPECT_EQ(view.status, "Connection Error: (10049) Cannot assign requested address (:" +
                               std::to_string(host.port()) + ")");
    EXPECT_FALSE(session->connecting());

    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    session->disconnectedAnswered(2);
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    EXPECT_FALSE(session->shuttingDown());
}

// Mended: Port takes every port a host can listen on; a value outside
// 1..65535 or not a number keeps the port of the last attempt.
TEST_F(ConnectionTest, PortRange) {
    start("ConnectType=4\n");
    auto portAfter = [&](const std::string& value) { return profileAfter("Port=" + value).port; };
    EXPECT_EQ(portAfter("23"), 23);
    EXPECT_EQ(portAfter("65535"), 65535);
    EXPECT_EQ(portAfter(" 40000 "), 40000);
    EXPECT_EQ(portAfter("0"), 40000);
    EXPECT_EQ(portAfter("65536"), 40000);
    EXPECT_EQ(portAfter("telnet"), 40000);
    EXPECT_EQ(portAfter(""), 40000);
    EXPECT_EQ(portAfter("-5"), 40000);
}

// Mended: a profile number takes one sign; a second one ("+-5") is not a
// number and keeps the field as it was, where it once read as -5.
TEST_F(ConnectionTest, AProfileNumberTakesOneSign) {
    start("ConnectType=4\n");
    auto picLanPortAfter = [&](const std::string& value) {
        return profileAfter("PicLanPort=" + value).picLanPort;
    };
    EXPECT_EQ(picLanPortAfter("+7"), 7);
    EXPECT_EQ(picLanPortAfter("+-5"), 7);
    EXPECT_EQ(picLanPortAfter("-+5"), 7);
    EXPECT_EQ(picLanPortAfter(" -5 "), -5);
}

// A number key that is not a number keeps the field as it was (an inline
// comment is part of the value), and is named on standard error once.
TEST_F(ConnectionTest, ANumberThatIsNotANumberIsNamedOnce) {
    start("ConnectType=4\n"); // Port 23 from its default
    struct Row {
        std::string ini;
        std::string named; // empty: nothing on standard error
    };
    const Row rows[] = {
        {"[Demo]\nPort=37129 ; my port\n",
         "zelclient: term.ini [Demo] Port: \"37129 ; my port\" is not a number; using 23\n"},
        {"[Demo]\nPort=37129 ; my port\n", ""}, // once
        {"[Demo]\nPort=4000\nPicLanPort=two\n",
         "zelclient: term.ini [Demo] PicLanPort: \"two\" is not a number; using -1\n"},
        {"[Demo]\nConnectType=4\n[Misc]\nSendBuffer=25O\n",
         "zelclient: term.ini [Misc] SendBuffer: \"25O\" is not a number; using 250\n"},
        {"[Demo]\nPort=\nCommPort=\n", ""}, // an empty value is not named
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        rec.writeIni(r.ini);
        testing::internal::CaptureStderr();
        session->connection().readProfile();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.named);
    }
}

TEST_F(ConnectionTest, ProfileDefaults) {
    start("ConnectType=4\n");
    rec.writeIni("[Demo]\n");
    session->connection().readProfile();
    const zel::ConnectionProfileData& p = session->connection().profile();
    EXPECT_EQ(p.ip, "127.0.0.1");
    EXPECT_EQ(p.port, 23);
    EXPECT_EQ(p.picLanPort, -1);
    EXPECT_EQ(p.commPort, 1);
    EXPECT_EQ(p.commSetting, "9600,n,8,1");
    EXPECT_EQ(p.connectType, 1);
    EXPECT_EQ(p.sendBuffer, 250);
}

// Without term.ini every key reads as empty text, not as its default: the
// numbers keep their values and the texts are empty; a missing file is
// nothing to record.
TEST_F(ConnectionTest, WithoutTermIniEveryKeyReadsAsEmpty) {
    start("ConnectType=4\nIP=10.1.2.3\nCommSetting=4800,e,7,1\n");
    ASSERT_EQ(session->connection().profile().ip, "10.1.2.3");
    std::filesystem::remove(rec.iniFile());
    testing::internal::CaptureStderr();
    session->connection().readProfile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const zel::ConnectionProfileData& p = session->connection().profile();
    EXPECT_EQ(p.ip, "");
    EXPECT_EQ(p.picLanHost, "");
    EXPECT_EQ(p.commSetting, "");
    EXPECT_EQ(p.connectType, 4);
    EXPECT_EQ(p.sendBufferText, "");
    EXPECT_EQ(p.sendBuffer, 250);
}

// A term.ini that is there but cannot be read reads as empty too; why is
// recorded once, not once per key and attempt.
TEST_F(ConnectionTest, AnUnreadableTermIniIsRecordedOnce) {
    start("ConnectType=4\nIP=10.1.2.3\n");
    std::filesystem::remove(rec.iniFile());
    std::filesystem::create_directory(rec.iniFile());
    testing::internal::CaptureStderr();
    session->connection().readProfile();
    session->connection().readProfile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Session.readINIData: error 57: " + rec.iniFile() + ": Is a directory\n");
    EXPECT_EQ(session->connection().profile().ip, "");
    std::filesystem::remove(rec.iniFile());
}

// A term.ini that goes away between two attempts: Reconnect attempts
// nothing (the numbers of the first attempt would otherwise dial an empty
// address), says why as start-up does, and the dialog comes back with it;
// once the file is back, Reconnect connects.
TEST_F(ConnectionTest, ReconnectWithoutTermIniAttemptsNothingUntilItIsBack) {
    start("IP=127.0.0.1\nPort=" + std::to_string(loopback::unusedPort()) + "\n");
    ASSERT_TRUE(waitForLoss());
    closeTimerRuns();
    ASSERT_TRUE(view.disconnectedShown());
    std::filesystem::remove(rec.iniFile());
    view.events.clear();
    testing::internal::CaptureStderr();
    session->disconnectedAnswered(2);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string noTermIni =
        "No term.ini in " + rec.dir() + " (or it cannot be read): no connection";
    EXPECT_EQ(session->connection().transport(), nullptr);
    EXPECT_FALSE(session->connecting());
    EXPECT_EQ(session->statusText(), noTermIni);
    EXPECT_TRUE(zeltest::contains(errors, "zelclient: " + noTermIni + "\n")) << errors;
    EXPECT_EQ(view.events, (Lines{"show", "disconnected " + noTermIni}));

    SimHostProcess host("send hello\n", 1);
    ASSERT_TRUE(host.started());
    writeProfile("IP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
    session->disconnectedAnswered(2);
    EXPECT_TRUE(waitUntil([&] { return session->isConnected(); }, 5000));
}

// Connected without a plug-in there is no terminal: the status window stays
// (it is the only window) and says why, as standard error does.
TEST_F(ConnectionTest, ConnectedWithoutAPlugInTheStatusWindowSaysWhy) {
    const struct {
        const char* addIn;
        const char* text;
    } rows[] = {
        {"", ", but no plug-in is listed in term.ini's [AddIn]"},
        {"[AddIn]\n1=zelnosuchlib.clsX\n",
         ", but no plug-in listed in term.ini's [AddIn] could be loaded"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.addIn);
        SimHostProcess host("send hello\n", 1);
        ASSERT_TRUE(host.started());
        rec.writeIni(std::string(r.addIn) +
                     "[Demo]\nIP=127.0.0.1\nPort=" + std::to_string(host.port()) + "\n");
        view.events.clear();
        testing::internal::CaptureStderr();
        session = plugins.session(clock);
        session->setView(&view);
        session->start("Demo", rec.iniFile());
        clock.advance(zel::Session::kOpenConnectionMs);
        const bool connected = waitUntil([&] { return session->isConnected(); }, 5000);
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(connected);
        EXPECT_FALSE(view.has("hide"));
        const std::string text = "Connected to 127.0.0.1:" + std::to_string(host.port()) + r.text;
        // The status line goes on with the plug-in that was not loaded.
        EXPECT_EQ(view.status.substr(0, view.status.find('\n')), text);
        EXPECT_TRUE(zeltest::contains(errors, "zelclient: " + text + "\n")) << errors;
        session.reset();
    }
}

TEST_F(ConnectionTest, ConnectTypeFourAttemptsNothing) {
    loopback::Listener l;
    start("IP=127.0.0.1\nPort=" + std::to_string(l.port) + "\nConnectType=4\n");
    clock.advance(300);
    EXPECT_EQ(l.accept(10), -1);
    EXPECT_TRUE(session->connecting());
    EXPECT_EQ(view.status, "Opening Connection...");
    EXPECT_FALSE(view.disconnectedShown());
}

// A ConnectType that is not a number leaves type 0, which attempts nothing
// either: the status line says so and why.
TEST_F(ConnectionTest, AConnectTypeThatIsNotANumberIsNamedOnTheStatusLine) {
    testing::internal::CaptureStderr();
    start("IP=127.0.0.1\nConnectType=1 ; TCP\n");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(session->connecting());
    EXPECT_EQ(session->connection().transport(), nullptr);
    EXPECT_EQ(view.status, "No connection attempted\nterm.ini [Demo] ConnectType: \"1 ; TCP\" is "
                           "not a number; using 0");
    EXPECT_FALSE(view.disconnectedShown());
}

TEST_F(ConnectionTest, ClosingThePluginWayEndsWithoutADialog) {
    SimHostProcess host("send x\n", 1);
    ASSERT_TRUE(host.started());
    start("Port=" + std::to_string(host.port()) + "\n", "1 on ReceiveEnd#1 CloseConnection\n");
    ASSERT_TRUE(waitUntil([&] { return session->shuttingDown(); }, 5000));
    clock.advance(0); // the releases wait until the plug-in's call has returned
    ASSERT_TRUE(view.has("ended"));
    EXPECT_FALSE(view.disconnectedShown());
    clock.advance(1500); // no close timer fires afterwards
    EXPECT_FALSE(view.disconnectedShown());
}

// Sends each line it receives (up to and with its LF) back to the host.
class LineEcho : public zeltest::QuietPlugin {
public:
    LineEcho() : QuietPlugin("ECHO") {}
    Status SetClientParent(zel::IClientParent** parent) noexcept override {
        parent_ = zel::ZelPtr<zel::IClientParent>(*parent);
        return zel::kOk;
    }
    Status DestroyClass() noexcept override {
        parent_.reset();
        return zel::kOk;
    }
    Status ReceiveData(uint8_t ch) noexcept override {
        line_.push_back(static_cast<char>(ch));
        if (ch == '\n' && parent_) {
            parent_->SendString(line_);
            line_.clear();
        }
        return zel::kOk;
    }

private:
    zel::ZelPtr<zel::IClientParent> parent_;
    std::string line_;
};

// Mended: a host that floods the client with lines and add-in queries and
// reads nothing holds the replies back in the client's send buffer; past
// its bound the client stops reading, so the buffer stays bounded instead
// of growing with the flood. Once the host reads, every reply arrives, in
// order, and nothing is lost.
TEST(ConnectionFlood, AHostThatDoesNotReadIsHeldBackAndLosesNoReply) {
    zeltest::RecFolder rec;
    loopback::Listener listener;
    // A small receive window on the host's side: the client's replies back
    // up into its own buffer after a few megabytes in the system's buffers.
    // Set on the listening socket, so the connection starts with it: shrunk
    // after the handshake, the window already offered would let the client
    // send a segment the host then drops, and with the host reading nothing
    // the two sides' windows can stay shut for good (both ends waiting,
    // neither the flood nor the replies moving).
    const int small = 16 * 1024;
    ASSERT_EQ(setsockopt(listener.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    rec.writeIni("[AddIn]\n1=echo.clsLineEcho\n[Demo]\nIP=127.0.0.1\nPort=" +
                 std::to_string(listener.port) + "\n");
    zeltest::RecordingView view{kViewEvents};
    std::unique_ptr<zel::Clock> clock = zel::makeQtClock();
    zel::Session session(*clock, [](const std::string&) {
        zel::ZelPtr<LineEcho> echo = zel::makeObject<LineEcho>();
        return zel::ZelPtr<zel::IClientMain>(static_cast<zel::IClientMain*>(echo.get()));
    });
    session.setView(&view);
    session.start("Demo", rec.iniFile());
    // The session's own connection: another test flooded by this one would
    // never hold back, and this test would wait for it to its bound.
    ASSERT_TRUE(waitUntil([&] { return view.has("hide"); }, 5000));
    zel::TcpTransport* connected = session.connection().tcp();
    ASSERT_TRUE(connected && connected->socket());
    const int peer = listener.acceptFrom(static_cast<uint16_t>(connected->socket()->LocalPort()));
    ASSERT_GE(peer, 0);

    // About 13 MB of replies: far more than the system's buffers and the
    // bound together hold.
    constexpr int kUnits = 250000;
    const std::string addInReply =
        "\x1fZEL CLIENT " + zel::clientVersionText() + "\x1f\x1fZEL ADDIN ECHO 1 1.0.0\x1f";
    std::string flood, expected;
    for (int i = 0; i < kUnits; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%08d\n", i);
        flood += line;
        flood += "\x1fzeladdin\x1f";
        expected += line;
        expected += addInReply;
    }
    std::atomic<size_t> written{0};
    std::thread writer, reader;
    // However the test ends, the host's threads end first.
    struct Joiner {
        int fd;
        std::thread& a;
        std::thread& b;
        ~Joiner() {
            ::shutdown(fd, SHUT_RDWR);
            for (std::thread* t : {&a, &b})
                if (t->joinable())
                    t->join();
            ::close(fd);
        }
    } joiner{peer, writer, reader};
    writer = std::thread([&] {
        for (size_t at = 0; at < flood.size();) {
            // MSG_NOSIGNAL: when the test ends early and shuts the socket
            // down under this thread, the send fails instead of raising
            // SIGPIPE, which would end the whole test program.
            const ssize_t n = ::send(peer, flood.data() + at,
                                     std::min<size_t>(65536, flood.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += static_cast<size_t>(n);
            written = at;
        }
    });

    size_t maxPending = 0;
    auto pending = [&] {
        zel::TcpTransport* tcp = session.connection().tcp();
        const size_t p = tcp && tcp->socket() ? tcp->socket()->PendingSendBytes() : 0;
        maxPending = std::max(maxPending, p);
        return p;
    };
    // Until the client holds back its reading: its backlog has reached the
    // bound (what the flood is for), and it reads no more. That is waited
    // for, not a second without movement, which a loaded machine may never
    // give; the bound only guards against a hang. A connection that is
    // gone can never get there: that ends the wait at once.
    constexpr qint64 kRestBoundMs = 600000;
    QElapsedTimer overall;
    overall.start();
    bool held = false;
    while (!held && overall.elapsed() < kRestBoundMs) {
        loopback::spin(20);
        pending();
        zel::TcpTransport* tcp = session.connection().tcp();
        ASSERT_TRUE(tcp && tcp->socket())
            << "the connection was lost after " << written << " bytes; the status: " << view.status;
        held = tcp->socket()->ReadingHeldBack();
    }
    ASSERT_TRUE(held) << "the client never held back its reading; " << written << " of "
                      << flood.size() << " bytes sent, " << pending() << " waiting to go back";
    EXPECT_GE(maxPending, CSocket::kSendLimit) << "the flood is too small to fill the backlog";
    // One received chunk's replies may go past the bound before reading stops.
    EXPECT_LE(maxPending, CSocket::kSendLimit + (2u << 20));

    std::string got;
    std::atomic<bool> readAll{false};
    reader = std::thread([&] {
        got = loopback::readSome(peer, expected.size(), 300000);
        readAll = true;
    });
    EXPECT_TRUE(waitUntil(
        [&] {
            pending();
            return readAll.load();
        },
        300000));
    writer.join();
    reader.join();
    EXPECT_LE(maxPending, CSocket::kSendLimit + (2u << 20));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "replies lost or out of order";
}

} // namespace
