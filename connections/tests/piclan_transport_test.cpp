// The PicLan transport inside the session, on the manual clock and the
// driver double: opening and its error texts, the 10 ms poll and its
// receiving bracket, writes with their tries and pauses, output queued
// behind a waiting write, break, close, reconnect and shutdown.
#include "connections/PicLanTransport.h"
#include "connections/tests/PlanDriverDouble.h"
#include "host/core/Session.h"
#include "testsupport/ManualClock.h"
#include "testsupport/QuietPlugin.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using Lines = std::vector<std::string>;
using zel::net::PicLanLink;
using zel::net::PicLanTransport;
using zeltest::PlanDriverDouble;

constexpr int64_t kForever = 1000LL * 1000 * 1000;

class Receiver : public zeltest::QuietPlugin {
public:
    explicit Receiver(Lines& journal) : journal_(journal) {}
    zel::Status ReceiveStart() noexcept override { return note("["); }
    zel::Status ReceiveEnd() noexcept override { return note("]"); }
    zel::Status ReceiveData(uint8_t ch) noexcept override {
        bytes += static_cast<char>(ch);
        if (journal_.empty() || journal_.back() != "bytes")
            journal_.push_back("bytes");
        if (onByte)
            onByte(ch);
        return zel::kOk;
    }
    std::function<void(uint8_t)> onByte;
    std::string bytes;

private:
    zel::Status note(const char* what) {
        journal_.push_back(what);
        return zel::kOk;
    }
    Lines& journal_;
};

// The countdown window as the waits show and close it, with its texts and
// when each was set.
class WindowSpy : public zel::net::PlanFrmView {
public:
    explicit WindowSpy(const zeltest::ManualClock* clock = nullptr) : clock_(clock) {}
    void showWindow() override {
        ++shown;
        open = true;
    }
    void setTimeMessage(const std::string& text) override {
        messages.emplace_back(clock_ ? clock_->nowMs() : 0, text);
    }
    void closeWindow() override { open = false; }
    int shown = 0;
    bool open = false;
    std::vector<std::pair<int64_t, std::string>> messages;

private:
    const zeltest::ManualClock* clock_;
};

class PicLanTransportTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.made()); }
    void TearDown() override { session.reset(); }

    // Starts the session on a PicLan profile; the double has the servers
    // the test added.
    void start(const std::string& extra = {}) {
        driver.setClock(&clock);
        std::ofstream(folder.file("term.ini"))
            << "[AddIn]\n1=test.Receiver\n[Demo]\nConnectType=2\nPicLanHost=HOST\n"
               "PicLanPort=7\n"
            << extra;
        receiver = zel::makeObject<Receiver>(journal);
        session = std::make_unique<zel::Session>(
            clock, [this](const std::string&) { return receiver.query<zel::IClientMain>(); });
        session->setView(&view);
        session->connection().setTransportFactory(2, [this](zel::net::ITransportOwner& owner) {
            auto t = std::make_shared<PicLanTransport>(owner, link);
            transport = t;
            return t;
        });
        session->start("Demo", folder.file("term.ini"));
        clock.advance(zel::Session::kOpenConnectionMs);
    }
    void connect() {
        driver.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        start();
        ASSERT_TRUE(session->isConnected());
        journal.clear();
        receiver->bytes.clear();
    }
    std::string disconnectedText() const {
        for (const std::string& e : view.events) {
            if (e.rfind("disconnected ", 0) == 0)
                return e.substr(13);
        }
        return "(none)";
    }

    zeltest::TempFolder folder{"zelpiclan"};
    zeltest::ManualClock clock;
    PlanDriverDouble driver;
    std::shared_ptr<PicLanLink> link = std::make_shared<PicLanLink>(clock, driver);
    zeltest::RecordingView view{zeltest::RecordingView::kDisconnected};
    Lines journal;
    zel::ZelPtr<Receiver> receiver;
    std::shared_ptr<PicLanTransport> transport;
    std::unique_ptr<zel::Session> session;
};

TEST_F(PicLanTransportTest, OpensTheProfilesServerAndPort) {
    connect();
    ASSERT_EQ(driver.opened().size(), 1u);
    const auto& o = driver.opened().front();
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.hostPort, 7);
    EXPECT_EQ(o.localPort, 99);
    EXPECT_EQ(transport->connectionNumber(), o.plcb);
    EXPECT_TRUE(transport->polling());
    EXPECT_EQ(disconnectedText(), "(none)");
}

TEST_F(PicLanTransportTest, ConnectionErrorsNameTheTextTheServerAndThePort) {
    struct Case {
        const char* what;
        std::function<void(PlanDriverDouble&)> setUp;
        std::string text;
    };
    const std::string host = "\r\nHost: HOST (7)";
    const Case cases[] = {
        {"no server of the name",
         [](PlanDriverDouble& d) { d.addServer(PlanDriverDouble::makeRecord("OTHER", 1)); },
         "Connection Error (ConnOpen): \r\n[PLAN KX] Server not found." + host},
        {"two servers of the name",
         [](PlanDriverDouble& d) {
             d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
             d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
         },
         "Connection Error (ConnOpen): \r\n[PLAN KX] Invalid server name." + host},
        {"a server without raw connections",
         [](PlanDriverDouble& d) { d.addServer(PlanDriverDouble::makeRecord("HOST", 2)); },
         "Connection Error (ConnOpen): \r\n[PLAN KX] Server does not have the required "
         "capabilities." +
             host},
        {"the driver's open fails",
         [](PlanDriverDouble& d) {
             d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
             d.failOpen(-42);
             d.setErrorText(-42, "Host refused");
         },
         "Connection Error (ConnOpen): \r\nHost refused" + host},
        {"no client memory",
         [](PlanDriverDouble& d) {
             d.failInitMem(-60);
             d.setErrorText(-60, "Out of memory");
         },
         "Connection Error (AllocHandle): Out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.events.clear();
        PlanDriverDouble d;
        c.setUp(d);
        // Each case on its own double, through its own link.
        link = std::make_shared<PicLanLink>(clock, d);
        start();
        EXPECT_FALSE(session->isConnected());
        EXPECT_FALSE(session->connecting());
        EXPECT_EQ(disconnectedText(), c.text);
        session.reset();
        link.reset();
    }
}

TEST_F(PicLanTransportTest, APollDeliversAtMost2048BytesInOneBracketUnchanged) {
    connect();
    // Every byte value the receive path passes on (it drops NUL), 128 to
    // 255 among them.
    std::string all;
    for (int i = 0; i < 3000; ++i)
        all += static_cast<char>(1 + i % 255);
    driver.queueRead(all);
    clock.advance(PicLanTransport::kPollMs);
    EXPECT_EQ(journal, (Lines{"[", "bytes", "]"}));
    EXPECT_EQ(receiver->bytes, all.substr(0, 2048));
    clock.advance(PicLanTransport::kPollMs);
    EXPECT_EQ(journal, (Lines{"[", "bytes", "]", "[", "bytes", "]"}));
    EXPECT_EQ(receiver->bytes, all);
    // Nothing to read touches nothing.
    clock.advance(PicLanTransport::kPollMs * 5);
    EXPECT_EQ(journal.size(), 6u);
}

TEST_F(PicLanTransportTest, NothingIsReadWhileAChunkIsBeingDelivered) {
    connect();
    driver.queueRead("ab");
    driver.queueRead("cd");
    int readsDuringDelivery = -1;
    receiver->onByte = [&](uint8_t ch) {
        if (ch != 'a')
            return;
        // The poll's timer falls due in the middle of the chunk.
        const int before = driver.readCalls();
        clock.advance(PicLanTransport::kPollMs * 3);
        readsDuringDelivery = driver.readCalls() - before;
    };
    clock.advance(PicLanTransport::kPollMs);
    EXPECT_EQ(readsDuringDelivery, 0);
    clock.advance(PicLanTransport::kPollMs * 5);
    EXPECT_EQ(receiver->bytes, "abcd");
    EXPECT_EQ(journal, (Lines{"[", "bytes", "]", "[", "bytes", "]"}));
}

TEST_F(PicLanTransportTest, TwelveRefusedTriesGiveUpAndTheTwelfthMaySucceed) {
    for (int refusals : {11, 12}) {
        SCOPED_TRACE(refusals);
        PlanDriverDouble d;
        d.setClock(&clock);
        d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        d.setErrorText(-3, "Line busy");
        link = std::make_shared<PicLanLink>(clock, d);
        view.events.clear();
        start();
        ASSERT_TRUE(session->isConnected());
        for (int i = 0; i < refusals; ++i)
            d.failWrite(-3);
        session->connection().sendData("key");
        EXPECT_EQ(d.writeCalls(), 1);
        // 11 pauses of 100 ms on the clock, nothing waits on the thread.
        clock.advance(PicLanTransport::kRetryPauseMs * 10);
        EXPECT_EQ(d.writeCalls(), 11);
        clock.advance(PicLanTransport::kRetryPauseMs);
        EXPECT_EQ(d.writeCalls(), 12);
        if (refusals == 12) {
            EXPECT_EQ(disconnectedText(), "PicLan Error During SendTermData: \r\nLine busy");
            EXPECT_FALSE(session->isConnected());
            EXPECT_EQ(d.written(), "");
        } else {
            EXPECT_EQ(disconnectedText(), "(none)");
            EXPECT_TRUE(session->isConnected());
            EXPECT_EQ(d.written(), "key");
        }
        clock.advance(PicLanTransport::kRetryPauseMs * 5);
        EXPECT_EQ(d.writeCalls(), 12);
        session.reset();
        link.reset();
    }
}

// The driver takes the first 3 bytes of a chunk, then the try ends without
// the rest: the next try sends only the rest, so the host receives every
// byte once.
TEST_F(PicLanTransportTest, ATryThatEndsAfterPartOfAChunkLeavesOnlyTheRestToSend) {
    struct Case {
        const char* what;
        std::function<void(PlanDriverDouble&)> script; // after the first 3 bytes
        int longTimeout;                               // the shared long window
    };
    const Case cases[] = {
        {"a driver error", [](PlanDriverDouble& d) { d.failWrite(-3); }, 0},
        {"the time-out", [](PlanDriverDouble& d) { d.busyFor(8'000); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanDriverDouble d;
        d.setClock(&clock);
        d.addServer(PlanDriverDouble::makeRecord("HOST", 1));
        link = std::make_shared<PicLanLink>(clock, d);
        WindowSpy spy;
        link->lib().frm().setView(&spy);
        link->lib().LongTimeout = c.longTimeout;
        view.events.clear();
        start();
        ASSERT_TRUE(session->isConnected());
        d.takeBytes(3);
        c.script(d);
        session->connection().sendData("LIST CUSTOMERS\r");
        EXPECT_EQ(d.written(), "LIS");
        clock.advance(20'000);
        EXPECT_EQ(d.written(), "LIST CUSTOMERS\r");
        EXPECT_EQ(transport->pendingOutput(), 0u);
        EXPECT_TRUE(session->isConnected());
        EXPECT_EQ(disconnectedText(), "(none)");
        session.reset();
        link.reset();
    }
}

// With the windows the host leaves at 0, each try of a write the driver
// never takes ends with -104 once the clock's second has changed, and the
// twelfth gives the connection up: seconds, not twelve times two minutes.
// The tries are one wait to the user: the countdown window shows once,
// stays up until the give-up and counts down the seconds left to it (0 in
// the last second), refreshed when more than a second has passed.
TEST_F(PicLanTransportTest, AWriteTheDriverNeverTakesIsOneCountdownOverItsTwelveTries) {
    connect();
    WindowSpy spy(&clock);
    link->lib().frm().setView(&spy);
    driver.busyFor(kForever);
    clock.advance(1000 - clock.nowMs() % 1000); // sent at a whole second
    const int64_t sent = clock.nowMs();
    session->connection().sendData("key");
    int64_t shownAt = -1;
    int64_t closedWhileWaiting = -1;
    while (disconnectedText() == "(none)" && clock.nowMs() - sent < 60'000) {
        clock.advance(10);
        if (spy.open && shownAt < 0)
            shownAt = clock.nowMs() - sent;
        if (!spy.open && shownAt >= 0 && closedWhileWaiting < 0 && disconnectedText() == "(none)")
            closedWhileWaiting = clock.nowMs() - sent;
    }
    EXPECT_EQ(disconnectedText(),
              "PicLan Error During SendTermData: \r\n[PLAN KX] Command timeout.");
    EXPECT_EQ(clock.nowMs() - sent, 12'000);
    EXPECT_EQ(driver.written(), "");
    EXPECT_EQ(spy.shown, 1);
    EXPECT_EQ(shownAt, 1'000);
    EXPECT_EQ(closedWhileWaiting, -1);
    EXPECT_FALSE(spy.open);
    std::vector<std::pair<int64_t, std::string>> texts;
    for (const auto& [at, text] : spy.messages)
        texts.emplace_back(at - sent, text);
    EXPECT_EQ(texts, (std::vector<std::pair<int64_t, std::string>>{
                         {1'000, "Operation will timeout in 10 seconds"},
                         {3'150, "Operation will timeout in 8 seconds"},
                         {5'150, "Operation will timeout in 6 seconds"},
                         {7'150, "Operation will timeout in 4 seconds"},
                         {9'150, "Operation will timeout in 2 seconds"},
                         {11'150, "Operation will timeout in 0 seconds"}}));
}

// "Wait Longer" gives the write all its tries again: the count starts over
// from the try under way.
TEST_F(PicLanTransportTest, WaitLongerGivesTheWriteAllItsTriesAgain) {
    connect();
    WindowSpy spy(&clock);
    link->lib().frm().setView(&spy);
    driver.busyFor(kForever);
    clock.advance(1000 - clock.nowMs() % 1000);
    const int64_t sent = clock.nowMs();
    session->connection().sendData("key");
    clock.advance(5'500); // the sixth try, begun at second 5
    ASSERT_TRUE(spy.open);
    link->lib().frm().WaitLonger_Click();
    clock.advance(1'650); // the next refresh, at the start of the eighth try
    EXPECT_EQ(spy.messages.back().second, "Operation will timeout in 9 seconds");
    while (disconnectedText() == "(none)" && clock.nowMs() - sent < 60'000)
        clock.advance(10);
    EXPECT_EQ(clock.nowMs() - sent, 17'000);
    EXPECT_EQ(spy.shown, 1);
}

// "Timeout NOW!" ends the whole write at once: no further try, and the
// connection is given up; what the driver took before stays sent.
TEST_F(PicLanTransportTest, TimeoutNowGivesTheConnectionUpAtOnce) {
    connect();
    WindowSpy spy;
    link->lib().frm().setView(&spy);
    driver.takeBytes(3);
    driver.busyFor(kForever);
    session->connection().sendData("LIST CUSTOMERS\r");
    clock.advance(2'500);
    ASSERT_TRUE(spy.open);
    const int writes = driver.writeCalls();
    link->lib().frm().TimeoutNow_Click();
    clock.advance(0);
    EXPECT_FALSE(spy.open);
    EXPECT_FALSE(link->lib().frm().busy());
    EXPECT_EQ(disconnectedText(),
              "PicLan Error During SendTermData: \r\n[PLAN KX] Command timeout.");
    clock.advance(5'000);
    EXPECT_EQ(driver.writeCalls(), writes);
    EXPECT_EQ(driver.written(), "LIS");
}

TEST_F(PicLanTransportTest, OutputQueuesBehindAWaitingWriteInOrder) {
    connect();
    driver.busyFor(3000);
    session->connection().sendData("first ");
    session->connection().sendData("second ");
    session->connection().sendData("third");
    EXPECT_EQ(transport->pendingOutput(), 18u);
    // The event loop runs meanwhile: received data still comes in.
    driver.queueRead("echo");
    clock.advance(PicLanTransport::kPollMs);
    EXPECT_EQ(receiver->bytes, "echo");
    EXPECT_EQ(driver.written(), "");
    clock.advance(4000);
    EXPECT_EQ(driver.written(), "first second third");
    EXPECT_EQ(transport->pendingOutput(), 0u);
    EXPECT_TRUE(session->isConnected());
}

TEST_F(PicLanTransportTest, OutputAtTheBoundHoldsReadingBackUntilItDrains) {
    connect();
    // A long window of two minutes (as file access sets it) lets one try
    // wait out the busy minute.
    link->lib().LongTimeout = 120;
    driver.busyFor(60'000);
    session->connection().sendData("x");
    session->connection().sendData(std::string(zel::net::ITransport::kOutputBound, 'y'));
    EXPECT_TRUE(session->connection().readingHeldBack());
    driver.queueRead("late");
    const int reads = driver.readCalls();
    clock.advance(PicLanTransport::kPollMs * 10);
    EXPECT_EQ(driver.readCalls(), reads);
    clock.advance(61'000);
    EXPECT_FALSE(session->connection().readingHeldBack());
    EXPECT_EQ(driver.written().size(), zel::net::ITransport::kOutputBound + 1);
    EXPECT_EQ(receiver->bytes, "late");
}

TEST_F(PicLanTransportTest, BreakReachesTheDriver) {
    connect();
    session->sendBreak();
    EXPECT_EQ(driver.breaks(), std::vector<int16_t>{transport->connectionNumber()});
}

TEST_F(PicLanTransportTest, CloseClosesTheConnectionAndReleasesTheHandle) {
    connect();
    const int16_t pno = transport->connectionNumber();
    session->closeConnection(2);
    EXPECT_EQ(driver.closed(), std::vector<int16_t>{pno});
    EXPECT_FALSE(transport->polling());
    EXPECT_TRUE(driver.liveClients().empty());
}

TEST_F(PicLanTransportTest, ACloseThatWaitsKeepsItsObjectUntilTheDriverHasClosed) {
    connect();
    driver.closeWaits(3);
    session->closeConnection(2);
    EXPECT_TRUE(driver.closed().empty());
    EXPECT_EQ(driver.liveClients().size(), 1u);
    clock.advance(100);
    EXPECT_EQ(driver.closed().size(), 1u);
    EXPECT_TRUE(driver.liveClients().empty());
}

TEST_F(PicLanTransportTest, ReconnectMakesANewObjectAndHandle) {
    connect();
    const auto first = transport;
    session->closeConnection(2);
    session->openConnection();
    ASSERT_TRUE(session->isConnected());
    EXPECT_NE(transport, first);
    EXPECT_EQ(driver.opened().size(), 2u);
    EXPECT_EQ(driver.liveClients().size(), 1u);
    EXPECT_EQ(driver.termedClients().size(), 3u); // two look-ups and the first handle
}

TEST_F(PicLanTransportTest, ShutdownCancelsAWaitingWriteFirst) {
    connect();
    driver.busyFor(kForever);
    session->connection().sendData("stuck");
    EXPECT_TRUE(link->lib().frm().busy());
    session->shutdown();
    EXPECT_FALSE(link->lib().frm().busy());
    const int writes = driver.writeCalls();
    clock.advance(10'000);
    EXPECT_EQ(driver.writeCalls(), writes);
}

} // namespace
