// The escape trees and receive path inside the session, with the recording
// plug-in library loaded through the real loader: patterns from its script,
// the stream moving between plug-ins, the add-in report on the transport,
// the receive timer and a plug-in that ends the program inside an action.
#include "host/core/Session.h"
#include "host/core/Version.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zeltest::contains;
using Lines = std::vector<std::string>;

class Wire : public zel::ITransportSink {
public:
    bool connected() const override { return true; }
    void sendData(std::string_view bytes) override { sent.emplace_back(bytes); }
    void sendBreak() override {}
    bool readingHeldBack() const override { return heldBack; }
    Lines sent;
    bool heldBack = false;
};

// Plug-in 1 the terminal's cursor pattern, plug-in 2 a printer that takes
// the stream on ESC [5i and gives it back on ESC [4i, plug-in 3 switched off.
const char* kIni = "[AddIn]\n"
                   "1=zeltestrec.clsRecorder\n"
                   "2=zeltestrec.clsRecorder\n"
                   "3=zeltestrec.clsRecorder:2\n"
                   "[Sales]\n"
                   "ConnectType=4\n";
const char* kScript = "1 id TERM\n1 version 1.0.70\n1 pattern 0 <27>[{N};{N}H\n"
                      "2 id SLAVE\n2 version 1.0.21\n"
                      "2 pattern 0 <ESC>[5i\n2 pattern 1 <ESC>[4i\n"
                      "2 process-result 1 2\n2 process-result 2 3\n"
                      "3 id MSG\n3 version 1.0.3\n";

class EscapeSession : public testing::Test {
protected:
    void start(const std::string& extraScript = "") {
        rec.writeIni(kIni);
        rec.writeScript(std::string(kScript) + extraScript);
        session = plugins.session(clock);
        session->setView(&view);
        session->setTransport(&wire);
        session->start("Sales", rec.iniFile());
        session->setConnected(true);
        rec.clearJournal();
    }
    void chunk(std::string_view bytes) {
        session->setReceiving(true);
        for (char c : bytes)
            session->receiveTermData(static_cast<uint8_t>(c));
        session->setReceiving(false);
    }
    // The journal without the receive timer's ticks.
    Lines calls() const {
        return rec.linesWithout([](const std::string& l) { return contains(l, "CheckTimer"); });
    }

    zeltest::RecFolder rec;
    zeltest::ManualClock clock;
    zeltest::BuiltPlugins plugins;
    zeltest::RecordingView view;
    Wire wire;
    std::unique_ptr<zel::Session> session;
};

TEST_F(EscapeSession, TheStreamMovesBetweenPlugInsByTheirResults) {
    start();
    chunk("a\x1b[12;5Hb\x1b[5ic\x1b[12;5H\x1b[4id");
    EXPECT_EQ(calls(),
              (Lines{"1 ReceiveStart", "1 ReceiveData 97", "1 EscTreeProcess 1 [12|5]",
                     "1 ReceiveData 98", "2 EscTreeProcess 1 []", "2 ReceiveData 99",
                     // the common patterns are data while plug-in 2 holds the stream
                     "2 ReceiveData 27", "2 ReceiveData 91", "2 ReceiveData 49", "2 ReceiveData 50",
                     "2 ReceiveData 59", "2 ReceiveData 53", "2 ReceiveData 72",
                     "2 EscTreeProcess 2 []", "1 ReceiveData 100", "1 ReceiveEnd"}));
}

TEST_F(EscapeSession, TheAddInQueryIsAnsweredOnTheTransport) {
    start();
    chunk("\x1fzeladdin\x1f");
    EXPECT_EQ(wire.sent,
              (Lines{"\x1fZEL CLIENT " + zel::clientVersionText() + "\x1f",
                     "\x1fZEL ADDIN TERM 1 1.0.70\x1f", "\x1fZEL ADDIN SLAVE 1 1.0.21\x1f",
                     "\x1fZEL ADDIN MSG  1.0.3\x1f"}));
    EXPECT_TRUE(session->plugins().addInQuerySeen);
    // From now on a Plugin-menu switch is reported too.
    wire.sent.clear();
    session->switchPlugin(3, false);
    EXPECT_EQ(wire.sent, (Lines{"\x1fZEL ADDIN MSG 1\x1f"}));
}

TEST_F(EscapeSession, TheReceiveTimerGivesUpAStalePartialMatch) {
    start();
    clock.advance(300);
    chunk("\x1b[1");
    clock.advance(700); // tick at 1.0 s: 0.7 s after the last byte
    EXPECT_EQ(calls(), (Lines{"1 ReceiveStart", "1 ReceiveEnd"}));
    rec.clearJournal();
    clock.advance(1000); // tick at 2.0 s: 1.7 s after it
    EXPECT_EQ(calls(), (Lines{"1 ReceiveData 27", "1 ReceiveData 91", "1 ReceiveData 49"}));
}

// Twenty attribute prefixes whose {X} runs never end, with the add-in query
// behind them: the bytes held when the time-out fires are settled by that
// one time-out, so the query is answered a second or two after the bytes,
// not one time-out per prefix later.
TEST_F(EscapeSession, UnterminatedPrefixesCostOneTimeOut) {
    start("1 pattern 0 <ESC>[{N};{X}m\n");
    clock.advance(500);
    std::string prefixes;
    for (int i = 0; i < 20; ++i)
        prefixes += "\x1b[1;";
    chunk(prefixes + "\x1fzeladdin\x1f");
    EXPECT_TRUE(wire.sent.empty());
    clock.advance(1000); // tick at 1.5 s: 1.0 s after the bytes, not yet
    EXPECT_TRUE(wire.sent.empty());
    clock.advance(1000); // tick at 2.5 s: the one time-out
    ASSERT_FALSE(wire.sent.empty());
    EXPECT_EQ(wire.sent.front(), "\x1fZEL CLIENT " + zel::clientVersionText() + "\x1f");
    Lines data;
    for (const std::string& l : calls())
        if (contains(l, "ReceiveData"))
            data.push_back(l);
    EXPECT_EQ(data.size(), prefixes.size());
    EXPECT_EQ(session->receivePath().heldBytes(), "");
}

TEST_F(EscapeSession, APlugInThatEndsTheProgramInAnActionGetsNothingMore) {
    start("2 on EscTreeProcess CloseConnection\n");
    chunk("\x1b[5ixyz");
    const Lines got = calls();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "1 ReceiveStart");
    EXPECT_EQ(got[1], "2 EscTreeProcess 1 []");
    EXPECT_EQ(got[2], "2 > CloseConnection");
    for (const std::string& l : got)
        EXPECT_FALSE(contains(l, "ReceiveData") || contains(l, "ReceiveEnd")) << l;
    EXPECT_TRUE(session->shuttingDown());
}

// Mended: bytes held for an unfinished pattern when the connection ends go
// to the plug-in that holds the stream before its OnClose, so they end up in
// the job they belong to; nothing reaches any plug-in afterwards.
TEST_F(EscapeSession, HeldBytesAtACloseGoToTheStreamsHolderBeforeItsOnClose) {
    start();
    chunk("\x1b[5iJOB\x1b[4");
    rec.clearJournal();
    session->closeConnection(2);
    EXPECT_EQ(calls(), (Lines{"2 ReceiveData 27", "2 ReceiveData 91", "2 ReceiveData 52",
                              "1 OnClose", "2 OnClose", "3 OnClose"}));
    rec.clearJournal();
    clock.advance(3000); // the stale-partial flush finds nothing held
    EXPECT_EQ(calls(), Lines{});
}

// Mended: a new connection starts with the stream back with plug-in 1 and
// the common tree, whoever held it when the last one ended.
TEST_F(EscapeSession, ANewConnectionStartsWithTheStreamAtPlugInOne) {
    start();
    chunk("\x1b[5iJOB");
    session->closeConnection(2);
    rec.clearJournal();
    wire.sent.clear();
    session->setConnected(true); // as the transport does before it reports
    session->connectionResult(1, "");
    chunk("login:\x1fzeladdin\x1f");
    const Lines data =
        rec.linesWithout([](const std::string& l) { return !contains(l, "ReceiveData"); });
    EXPECT_EQ(data, (Lines{"1 ReceiveData 108", "1 ReceiveData 111", "1 ReceiveData 103",
                           "1 ReceiveData 105", "1 ReceiveData 110", "1 ReceiveData 58"}));
    ASSERT_FALSE(wire.sent.empty());
    EXPECT_EQ(wire.sent.front(), "\x1fZEL CLIENT " + zel::clientVersionText() + "\x1f");
}

// Mended: while reading is held back because our output to the host has not
// drained, a pattern cut at the end of the last chunk is not stale: the
// bytes that finish it wait on our side. It is matched once they come.
TEST_F(EscapeSession, APartialMatchWaitsWhileReadingIsHeldBack) {
    start();
    chunk("\x1fzelad");
    wire.heldBack = true;
    clock.advance(5000);
    EXPECT_EQ(calls(), (Lines{"1 ReceiveStart", "1 ReceiveEnd"}));
    wire.heldBack = false;
    clock.advance(900); // the time-out starts again from the last held tick
    chunk("din\x1f");
    ASSERT_FALSE(wire.sent.empty());
    EXPECT_EQ(wire.sent.front(), "\x1fZEL CLIENT " + zel::clientVersionText() + "\x1f");
    EXPECT_EQ(rec.linesWithout([](const std::string& l) { return !contains(l, "ReceiveData"); }),
              Lines{});
}

} // namespace
