// The send path: chunks of SendBuffer characters, the rest from the
// three-second timer on a fake clock, the receiving flag, command framing,
// breaks, and what is logged while connected or not.
#include "host/core/SendPath.h"
#include "host/core/SessionLog.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zel::SendPath;

// Reads the file in binary mode so CR and other control bytes come back unchanged; a file that
// cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each sendData call becomes one element of sent, so tests can check where chunks were cut;
// failWrites and failBreak turn the calls into thrown ZelErrors.
class FakeTransport : public zel::ITransportSink {
public:
    bool connected() const override { return isConnected; }
    void sendData(std::string_view bytes) override {
        // Throws before recording, so a failed write leaves sent unchanged.
        if (failWrites)
            throw zel::ZelError(10053, "write failed", "FakeTransport");
        sent.emplace_back(bytes);
    }
    void sendBreak() override {
        if (failBreak)
            throw zel::ZelError(10057, "not connected", "FakeTransport");
        breaks++;
    }
    bool isConnected = true;
    bool failWrites = false;
    bool failBreak = false;
    std::vector<std::string> sent;
    int breaks = 0;
};

class SendPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        dir = folder.path();
        log = std::make_unique<zel::SessionLog>(dir.string(), files);
        ASSERT_EQ(log->setLoggingOn(true), "");
        // The timer has to exist before SendPath, which takes it by reference; its callback
        // reaches path through the fixture, and the clock is not advanced before path is set.
        timer = clock.createTimer(SendPath::kIntervalMs, false, [this] { path->tick(); });
        // The predicate reads the fixture's receiving flag on every call, so a test flips that
        // flag to act as if a chunk were being received.
        path = std::make_unique<SendPath>(*log, transport, *timer, [this] { return receiving; });
        path->setSendBuffer("250");
    }
    // The log is destroyed before the file table it was built with closes its files.
    void TearDown() override {
        log.reset();
        files.CloseAllFiles();
    }
    void advance(long ms) { clock.advance(ms); }
    std::string logged() const { return ReadAll(dir / "zellog.txt"); }
    // Joining every chunk in order shows that nothing was lost, doubled or reordered across the
    // cuts.
    std::string sentJoined() const {
        std::string all;
        for (const auto& s : transport.sent)
            all += s;
        return all;
    }

    zeltest::TempFolder folder{"zelsend"};
    fs::path dir;
    zel::FileIO::FileTable files;
    std::unique_ptr<zel::SessionLog> log;
    FakeTransport transport;
    zeltest::ManualClock clock;
    std::unique_ptr<zel::Timer> timer;
    bool receiving = false;
    std::unique_ptr<SendPath> path;
};

// Only whole numbers from 1 to 32767 are taken, with surrounding spaces allowed; empty text,
// letters, trailing junk, zero, negatives, values past 32767 and fractions all give 250.
TEST(ChunkSize, SettingTextGivesTheChunkSizeOr250) {
    const struct {
        const char* text;
        int size;
    } rows[] = {
        {"250", 250}, {"1", 1},       {"80", 80},           {" 80 ", 80}, {"32767", 32767},
        {"", 250},    {"abc", 250},   {"12x", 250},         {"0", 250},   {"-5", 250},
        {"-0", 250},  {"32768", 250}, {"99999999999", 250}, {"1.5", 250},
    };
    for (const auto& row : rows)
        EXPECT_EQ(zel::ChunkSizeFromSetting(row.text), row.size) << '"' << row.text << '"';
}

// A fresh SendPath starts at 250, and unusable settings keep it at 250; 300 characters therefore
// send 250 now and leave 50 waiting.
TEST_F(SendPathTest, ChunkSizeIs250UntilASettingIsGiven) {
    SendPath fresh(*log, transport, *timer, [] { return false; });
    EXPECT_EQ(fresh.chunkSize(), 250);
    fresh.setSendBuffer("0");
    EXPECT_EQ(fresh.chunkSize(), 250);
    fresh.setSendBuffer("abc");
    fresh.SendString(std::string(300, 'a'));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].size(), 250u); // never a chunk of nothing
}

// A text exactly one chunk long leaves nothing pending, so the timer is not started.
TEST_F(SendPathTest, ATextOfTheChunkSizeGoesAtOnce) {
    path->SendString(std::string(250, 'a'));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0], std::string(250, 'a'));
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(path->pending().empty());
}

TEST_F(SendPathTest, OneCharacterOverGoesThreeSecondsLater) {
    std::string text(250, 'a');
    text += 'b';
    path->SendString(text);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0], std::string(250, 'a'));
    EXPECT_TRUE(timer->isActive());

    // The tick is due 3000 ms after the send: at 2999 ms nothing has gone, and the last
    // millisecond fires it.
    advance(2999);
    EXPECT_EQ(transport.sent.size(), 1u);
    advance(1);
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], "b");
    EXPECT_FALSE(timer->isActive()); // nothing more to send

    // With nothing pending the timer stays stopped. Each chunk is logged as its own bracketed
    // entry, in the order it went.
    advance(30000);
    EXPECT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(logged(), "[" + std::string(250, 'a') + "][b]");
}

// With a chunk size of 100, 250 characters go as 100 now, 100 at 3000 ms and the last 50 at 6000
// ms.
TEST_F(SendPathTest, ALongTextGoesOneChunkEveryThreeSeconds) {
    path->setSendBuffer("100");
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += static_cast<char>('A' + i % 26);
    path->SendString(text);
    advance(3000);
    advance(3000);
    ASSERT_EQ(transport.sent.size(), 3u);
    EXPECT_EQ(transport.sent[0].size(), 100u);
    EXPECT_EQ(transport.sent[1].size(), 100u);
    EXPECT_EQ(transport.sent[2].size(), 50u);
    EXPECT_EQ(sentJoined(), text);
    EXPECT_FALSE(timer->isActive());
}

// Traced: at 0 ms, 250 of 260 go and 10 wait; at 1000 ms, 245 more join them to make 255, one
// chunk of 250 goes and 5 wait; the tick stays at 3000 ms.
TEST_F(SendPathTest, NewTextWhileARemainderWaitsGoesBehindItAndKeepsTheTimerDue) {
    path->SendString(std::string(260, 'a')); // 250 now, 10 wait
    advance(1000);
    path->SendString(std::string(245, 'b')); // 10 a + 240 b now, 5 b wait
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], std::string(10, 'a') + std::string(240, 'b'));
    EXPECT_EQ(path->pending(), std::string(5, 'b'));

    advance(2000); // the tick due since the first text: the timer was not started again
    ASSERT_EQ(transport.sent.size(), 3u);
    EXPECT_EQ(transport.sent[2], std::string(5, 'b'));
    EXPECT_EQ(sentJoined(), std::string(260, 'a') + std::string(245, 'b'));
}

// An empty text with nothing pending neither sends nor logs anything.
TEST_F(SendPathTest, AnEmptyTextSendsNothingUnlessARemainderWaits) {
    std::string empty;
    // SendTermData takes a non-const string, which it replaces with the chunk it sent.
    path->SendTermData(empty);
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(logged(), "");

    path->SendString(std::string(300, 'c'));
    path->SendTermData(empty); // takes the next chunk of the remainder
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], std::string(50, 'c'));
    EXPECT_EQ(empty, std::string(50, 'c')); // left holding the chunk it sent
}

// While receiving is true a tick sends nothing and leaves the timer running; the first tick after
// the flag clears, at 9000 ms, sends the waiting character.
TEST_F(SendPathTest, TheTimerWaitsWhileAChunkIsBeingReceived) {
    path->SendString(std::string(251, 'a'));
    receiving = true;
    advance(3000);
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_TRUE(timer->isActive()); // tries again at its next tick
    advance(3000);
    EXPECT_EQ(transport.sent.size(), 1u);
    receiving = false;
    advance(3000);
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], "a");
}

// Only the timer's tick waits for a received chunk; a direct send goes out at once even while
// receiving.
TEST_F(SendPathTest, TextSentInsideAReceivedChunkGoesAtOnce) {
    receiving = true;
    path->SendCommand("zeladdin reply");
    EXPECT_EQ(transport.sent.size(), 1u);
}

// A command goes out framed by byte 31 on both sides. The log shows each control or high byte as
// its decimal value in angle brackets, e.g. 31 as <31>, 200 as <200> and CR as <13>.
TEST_F(SendPathTest, CommandsAreFramedByByte31AndLoggedInEscapedForm) {
    path->SendCommand("INIT");
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0], "\x1fINIT\x1f");
    EXPECT_EQ(logged(), "[<31>INIT<31>]");

    path->SendByte(200);
    path->SendString("LIST\r");
    EXPECT_EQ(transport.sent[1], "\xc8");
    EXPECT_EQ(transport.sent[2], "LIST\r");
    EXPECT_EQ(logged(), "[<31>INIT<31>][<200>][LIST<13>]");
}

// While disconnected, the first 250 characters are logged and dropped; the tick at 3000 ms takes
// the last one off in the same way, leaving nothing pending.
TEST_F(SendPathTest, WhileNotConnectedOutputIsLoggedAndDropped) {
    transport.isConnected = false;
    path->SendString(std::string(251, 'x'));
    advance(3000); // the timer still takes the remainder off, logs and drops it
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_TRUE(path->pending().empty());
    EXPECT_EQ(logged(), "[" + std::string(250, 'x') + "][x]");

    transport.isConnected = true;
    path->SendString("y");
    EXPECT_EQ(sentJoined(), "y");
}

// SendString swallows the transport's ZelError. The text is logged before the write is attempted,
// so "lost" appears in the log but is never sent again.
TEST_F(SendPathTest, AFailingWriteIsNotRetriedAndTheNextTextStillGoes) {
    transport.failWrites = true;
    EXPECT_NO_THROW(path->SendString("lost"));
    transport.failWrites = false;
    path->SendString("next");
    EXPECT_EQ(sentJoined(), "next");
    EXPECT_EQ(logged(), "[lost][next]");
}

// A break leaves pending text untouched and writes nothing to the log. While disconnected it does
// nothing, and a transport failure reaches the caller as a ZelError.
TEST_F(SendPathTest, ABreakGoesStraightToTheTransportUnlogged) {
    path->SendString(std::string(251, 'a')); // a remainder waits
    path->SendBreak();
    EXPECT_EQ(transport.breaks, 1);
    EXPECT_EQ(path->pending(), "a");
    EXPECT_EQ(logged(), "[" + std::string(250, 'a') + "]");

    transport.isConnected = false;
    path->SendBreak();
    EXPECT_EQ(transport.breaks, 1);

    transport.isConnected = true;
    transport.failBreak = true;
    EXPECT_THROW(path->SendBreak(), zel::ZelError); // the caller hears of it
}

// With logging off the text is still sent, but nothing is written to zellog.txt.
TEST_F(SendPathTest, NothingIsLoggedWhileLoggingIsOff) {
    ASSERT_EQ(log->setLoggingOn(false), "");
    path->SendCommand("INIT");
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(logged(), "");
}

} // namespace
