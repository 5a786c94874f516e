// A transport plugged into connection control through the transport
// interface, as the modem and PicLan transports plug in: the session's
// output and breaks reach it, its received chunks reach the receive path
// under the receiving-flag rule, and its reports (connected, failed, lost,
// broken, status) end an attempt or a connection as TCP's do.
#include "connections/Transport.h"
#include "host/core/Session.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <utility>

namespace {

using Lines = std::vector<std::string>;
using zel::net::ITransport;
using zel::net::ITransportOwner;

// A transport that records each call as a line of text in calls, so a test can compare the whole
// sequence at once. pending and failWrites let a test steer what connection control sees.
class TestTransport : public ITransport {
public:
    explicit TestTransport(ITransportOwner& owner) : owner_(owner) {}

    void open(const zel::ConnectionProfileData& profile) override {
        calls.push_back("open " + profile.commPhone + " " + profile.commSetting);
    }
    void close() override {
        calls.push_back("close");
        // close and detach both clear attached_, which arrive passes on to the delivery helpers.
        attached_ = false;
    }
    void detach() override {
        calls.push_back("detach");
        attached_ = false;
    }
    void sendData(std::string_view bytes) override {
        // With failWrites set, the write throws a ZelError with code 5 and nothing is recorded.
        if (failWrites)
            throw zel::ZelError(5, "line gone", "TestTransport");
        calls.push_back("data " + std::string(bytes));
    }
    void sendBreak() override { calls.push_back("break"); }
    size_t pendingOutput() const override { return pending; }

    // Bytes from the far end: they wait here and are handed on as the
    // receiving-flag rule allows.
    void arrive(const std::string& bytes) {
        // Bytes are appended before delivery, so bytes that arrive while a chunk is being
        // delivered (arrive called again from onByte) join waiting_. The exchange empties waiting_
        // on each take, so no byte is handed on twice.
        waiting_ += bytes;
        zel::net::deliverWaiting(
            owner_, attached_, [this] { return std::exchange(waiting_, std::string()); },
            [this](const std::string& chunk) { zel::net::deliverChunk(owner_, chunk, attached_); });
    }
    ITransportOwner& owner() { return owner_; }

    // One entry per call, in order; open records the profile's phone and setting, for example
    // "open 5551234 9600,n,8,1".
    Lines calls;
    // Returned by pendingOutput, so a test can place the output on either side of the bound.
    size_t pending = 0;
    bool failWrites = false;

private:
    ITransportOwner& owner_;
    bool attached_ = true;
    std::string waiting_;
};

// Records the receive path's calls and the connection's, and can act in
// the middle of a chunk.
class Receiver : public zeltest::QuietPlugin {
public:
    explicit Receiver(Lines& journal) : journal_(journal) {}
    zel::Status OnConnection() noexcept override { return note("OnConnection"); }
    zel::Status OnClose() noexcept override { return note("OnClose"); }
    // The brackets are journaled as "[" and "]", so each delivered chunk shows as, for example,
    // "[", "a", "b", "]".
    zel::Status ReceiveStart() noexcept override { return note("["); }
    zel::Status ReceiveEnd() noexcept override { return note("]"); }
    zel::Status ReceiveData(uint8_t ch) noexcept override {
        journal_.push_back(std::string(1, static_cast<char>(ch)));
        // onByte runs after the byte is journaled, so anything it causes to arrive appears after
        // this byte.
        if (onByte)
            onByte(ch);
        return zel::kOk;
    }
    std::function<void(uint8_t)> onByte;

private:
    zel::Status note(const char* what) {
        journal_.push_back(what);
        return zel::kOk;
    }
    Lines& journal_;
};

class TransportTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        // Profile Demo has ConnectType=3, the type the factory below is registered for. It sets no
        // CommSetting, yet the open the tests expect carries "9600,n,8,1".
        std::ofstream(folder.file("term.ini"))
            << "[AddIn]\n1=test.Receiver\n[Demo]\nConnectType=3\nCommPhone=5551234\n";
        receiver = zel::makeObject<Receiver>(journal);
        // Every plug-in name the session asks for resolves to the receiver's IClientMain.
        session = std::make_unique<zel::Session>(
            clock, [this](const std::string&) { return receiver.query<zel::IClientMain>(); });
        session->setView(&view);
        // The factory keeps the transport it made in transport. Each call replaces it, which the
        // reconnect test relies on to tell the first transport from the new one.
        session->connection().setTransportFactory(3, [this](ITransportOwner& owner) {
            auto t = std::make_shared<TestTransport>(owner);
            transport = t;
            return t;
        });
        session->start("Demo", folder.file("term.ini"));
        // The open waits for the session's delay; only after it does the factory run, hence the
        // assertion that follows.
        clock.advance(zel::Session::kOpenConnectionMs);
        ASSERT_TRUE(transport);
    }
    void TearDown() override { session.reset(); }
    void connect() {
        // connect reports success and then clears the journal and the view's events, so each test
        // sees only what follows.
        transport->owner().transportConnected();
        journal.clear();
        view.events.clear();
    }

    zeltest::TempFolder folder{"zeltransport"};
    zeltest::ManualClock clock;
    zeltest::RecordingView view{zeltest::RecordingView::kStatus | zeltest::RecordingView::kWindow |
                                zeltest::RecordingView::kDisconnected};
    Lines journal;
    zel::ZelPtr<Receiver> receiver;
    std::shared_ptr<TestTransport> transport;
    std::unique_ptr<zel::Session> session;
};

TEST_F(TransportTest, TheProfilesTypeOpensItsTransportWithTheProfile) {
    // Opening is the only call; the text comes from CommPhone and the communication setting.
    EXPECT_EQ(transport->calls, Lines{"open 5551234 9600,n,8,1"});
    EXPECT_TRUE(session->connecting());
    EXPECT_FALSE(session->isConnected());
    transport->owner().transportStatus("Status: Initializing Modem");
    EXPECT_EQ(session->statusText(), "Status: Initializing Modem");
    transport->owner().transportConnected();
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(journal, Lines{"OnConnection"});
    EXPECT_TRUE(view.has("hide"));
    // A second attempt while connected does nothing.
    session->openConnection();
    EXPECT_EQ(transport->calls.size(), 1u);
}

TEST_F(TransportTest, OutputAndBreakReachTheTransport) {
    connect();
    std::string text = "hello";
    session->sendTermData(text);
    session->clientParent()->SendCommand("INIT");
    EXPECT_EQ(session->sendBreak(), zel::kOk);
    EXPECT_EQ(transport->calls,
              (Lines{"open 5551234 9600,n,8,1", "data hello", "data \x1fINIT\x1f", "break"}));
    // A write the transport refuses ends nothing here: the transport
    // reports its own loss.
    transport->failWrites = true;
    text = "lost";
    session->sendTermData(text);
    EXPECT_TRUE(session->isConnected());
}

TEST_F(TransportTest, ChunksFollowTheReceivingFlagRule) {
    connect();
    // Bytes that come while a chunk is being delivered wait, and follow it
    // in a bracket of their own, in order.
    receiver->onByte = [&](uint8_t ch) {
        if (ch == 'b')
            transport->arrive("cd");
        if (ch == 'c')
            transport->arrive("e");
    };
    transport->arrive("ab");
    EXPECT_EQ(journal, (Lines{"[", "a", "b", "]", "[", "c", "d", "]", "[", "e", "]"}));
    // Once all waiting bytes are delivered, the session no longer reports itself as receiving.
    EXPECT_FALSE(session->receiving());
}

TEST_F(TransportTest, ALostReportEndsTheConnectionAsTcpsDoes) {
    connect();
    transport->owner().transportLost("Line dropped.");
    EXPECT_FALSE(session->isConnected());
    EXPECT_FALSE(session->connecting());
    EXPECT_EQ(session->errMsg(), "Line dropped.");
    // One second later: the plug-ins hear of it, the transport is closed,
    // the dialog shows the text.
    clock.advance(zel::ConnectionControl::kCloseConnectionMs - 1);
    EXPECT_FALSE(view.disconnectedShown());
    clock.advance(1);
    EXPECT_EQ(journal, Lines{"OnClose"});
    EXPECT_EQ(transport->calls.back(), "close");
    EXPECT_EQ(view.events.back(), "disconnected Line dropped.");
    EXPECT_EQ(session->connection().transport(), nullptr);
    // Reconnect makes a new transport with the profile read afresh.
    std::ofstream(folder.file("term.ini"))
        << "[AddIn]\n1=test.Receiver\n[Demo]\nConnectType=3\nCommPhone=5550000\n";
    std::shared_ptr<TestTransport> first = transport;
    // The new transport is expected at once, without advancing the clock, and its open carries the
    // phone number from the rewritten file.
    session->disconnectedAnswered(2);
    ASSERT_NE(transport, first);
    EXPECT_EQ(transport->calls, Lines{"open 5550000 9600,n,8,1"});
}

TEST_F(TransportTest, AFailedAttemptShowsItsTextAtOnce) {
    // There is no connect here: the report ends the attempt itself.
    transport->owner().transportFailed("Status: Init Modem Error");
    EXPECT_FALSE(session->connecting());
    EXPECT_EQ(session->errMsg(), "Status: Init Modem Error");
    EXPECT_EQ(view.events.back(), "disconnected Status: Init Modem Error");
    // Unlike a lost connection, a failed attempt starts no close timer, so its text is shown at
    // once.
    EXPECT_FALSE(session->connection().tmrCloseConnection().isActive());
}

TEST_F(TransportTest, ABrokenConnectionClosesNow) {
    connect();
    // No clock advance is needed: a broken connection tells the plug-ins and closes the transport
    // at once.
    transport->owner().transportBroken("Error During SendTermData");
    EXPECT_EQ(journal, Lines{"OnClose"});
    EXPECT_EQ(transport->calls.back(), "close");
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(view.events.back(), "disconnected Error During SendTermData");
}

TEST_F(TransportTest, OutputPastTheBoundHoldsReadingBack) {
    connect();
    // The bound is inclusive: kOutputBound - 1 pending bytes does not hold reading back, while
    // exactly kOutputBound does.
    transport->pending = ITransport::kOutputBound - 1;
    EXPECT_FALSE(session->connection().readingHeldBack());
    transport->pending = ITransport::kOutputBound;
    EXPECT_TRUE(session->connection().readingHeldBack());
}

TEST_F(TransportTest, ShutdownDetachesAndClosesTheTransport) {
    connect();
    session->shutdown();
    // After open, close is the only call recorded.
    EXPECT_EQ(transport->calls, (Lines{"open 5551234 9600,n,8,1", "close"}));
}

TEST(TransportTypes, TypesWithoutATransportAttemptNothing) {
    // No factory is registered in this session, so none of these types gets a transport. The
    // session still reports connecting, and the view records no events.
    for (const char* type : {"4", "0", "-1"}) {
        SCOPED_TRACE(type);
        zeltest::TempFolder folder("zeltransport");
        std::ofstream(folder.file("term.ini")) << "[Demo]\nConnectType=" << type << "\n";
        zeltest::ManualClock clock;
        zeltest::RecordingView view{zeltest::RecordingView::kDisconnected};
        zel::Session session(clock, nullptr);
        session.setView(&view);
        session.start("Demo", folder.file("term.ini"));
        clock.advance(zel::Session::kOpenConnectionMs);
        EXPECT_TRUE(session.connecting());
        EXPECT_EQ(session.connection().transport(), nullptr);
        EXPECT_TRUE(view.events.empty());
    }
}

} // namespace
