// The session with its log and send path wired in: the File-menu items,
// bytes of a received chunk, the plug-ins' sends through CParent, the send
// timer on the session's clock, and the log closed at shutdown.
#include "host/core/Session.h"
#include "shared/ZelError.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// connected() always answers true, so whether output goes out here depends on the session's own
// setConnected state.
class FakeTransport : public zel::ITransportSink {
public:
    bool connected() const override { return true; }
    void sendData(std::string_view bytes) override { sent.emplace_back(bytes); }
    void sendBreak() override {
        if (failBreak)
            throw zel::ZelError(10057, "Socket is not connected", "FakeTransport");
        breaks++;
    }
    Lines sent;
    int breaks = 0;
    bool failBreak = false;
};

// Records the program and then each argument in calls; the returned failWith text is the start
// error, and empty means the start succeeded.
class FakeOpener : public zel::IDesktopOpener {
public:
    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override {
        calls.push_back(program);
        for (const auto& a : args)
            calls.push_back(a);
        return failWith;
    }
    // Keeps the failure call-back so a test can call it later, then starts the program just as
    // startDetached does.
    std::string startFollowed(const std::string& program, const std::vector<std::string>& args,
                              zel::ProgramFailed failed) override {
        followed.push_back(std::move(failed));
        return startDetached(program, args);
    }
    Lines calls;
    std::string failWith;
    // What each followed start calls when the program fails later.
    std::vector<zel::ProgramFailed> followed;
};

class SessionSendLogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        base = folder.path();
        session = std::make_unique<zel::Session>(clock, nullptr);
        session->setView(&view);
        session->setTransport(&transport);
        session->setDesktopOpener(&opener);
        // term.ini need not exist in the temp folder; events from start-up are cleared so each
        // test sees only its own.
        session->start("Default", (base / "term.ini").string());
        view.events.clear();
    }
    void TearDown() override { session.reset(); }
    zel::IClientParent& parent() { return *session->clientParent(); }
    // Brackets the bytes with setReceiving true and false, as for one received chunk; received
    // bytes reach the log when the chunk ends.
    void receiveChunk(std::string_view bytes) {
        session->setReceiving(true);
        for (char c : bytes)
            session->receiveTermData(static_cast<uint8_t>(c));
        session->setReceiving(false);
    }
    std::string logged() const { return ReadAll(base / "zellog.txt"); }

    zeltest::TempFolder folder{"zelsess"};
    fs::path base;
    zeltest::ManualClock clock;
    zeltest::RecordingView view{zeltest::RecordingView::kLogging |
                                zeltest::RecordingView::kMessage};
    FakeTransport transport;
    FakeOpener opener;
    std::unique_ptr<zel::Session> session;
};

// The first click turns logging on and creates zellog.txt with mode 0600. In the received chunk
// ESC is logged as <27> and the NUL byte is left out of the log.
TEST_F(SessionSendLogTest, LoggingRecordsTheSessionBesideTermIni) {
    EXPECT_FALSE(session->loggingOn());
    session->fileLoggingClicked();
    EXPECT_EQ(view.events, Lines{"logging 1"});
    EXPECT_TRUE(session->loggingOn());
    struct stat st {};
    ASSERT_EQ(::stat((base / "zellog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    receiveChunk(std::string("\x1b[H\0ok", 6));
    EXPECT_EQ(logged(), "<27>[Hok"); // at the end of the chunk, before anything else
    // WriteLog writes its text raw, without brackets or escapes, while sends are bracketed and
    // escaped.
    parent().SendCommand("INIT");    // not connected: logged, then dropped
    parent().WriteLog("note\r");
    session->setConnected(true);
    parent().SendByte(13);
    EXPECT_EQ(transport.sent, Lines{"\r"});
    EXPECT_EQ(logged(), "<27>[Hok[<31>INIT<31>]note\r[<13>]");

    // Resetting the log empties the file but keeps logging on, so "after" is still recorded; the
    // second click turns logging off and reports 0.
    session->fileRestLogClicked();
    EXPECT_EQ(logged(), "");
    parent().WriteLog("after");
    session->fileLoggingClicked();
    EXPECT_EQ(view.events, (Lines{"logging 1", "logging 1", "logging 0"}));
    EXPECT_EQ(logged(), "after");
}

TEST_F(SessionSendLogTest, HeldBytesMatchedAgainAreLoggedOnce) {
    session->fileLoggingClicked();
    // "<31>zel" is held as the start of a built-in command; "X" breaks it
    // off and the held bytes are matched again, but logged only once.
    receiveChunk(std::string("\x1fzelX\0Y", 7));
    receiveChunk("\x1fzellog"); // still held at the end of the chunk
    clock.advance(2000);        // the receive timer gives it up
    // The held bytes appear once, and the NUL from the first chunk is left out.
    EXPECT_EQ(logged(), "<31>zelXY<31>zellog");
}

// A chunk still open at shutdown has its byte written to the log before the log closes, and the
// FileIO table is left with no slots.
TEST_F(SessionSendLogTest, ShutdownWritesAndClosesTheLogLast) {
    session->fileLoggingClicked();
    session->setReceiving(true);
    session->receiveTermData('z'); // a plug-in ends the program inside a chunk
    session->shutdown();
    EXPECT_EQ(logged(), "z");
    EXPECT_FALSE(session->loggingOn());
    EXPECT_EQ(zel::FileIO::Table().slotCount(), 0);
}

// A folder standing where zellog.txt would go makes creation fail: the menu check is cleared
// first, then a message is shown.
TEST_F(SessionSendLogTest, ALogThatCannotBeCreatedIsReportedAndLeftUnchecked) {
    fs::create_directory(base / "zellog.txt");
    session->fileLoggingClicked();
    ASSERT_EQ(view.events.size(), 2u);
    EXPECT_EQ(view.events[0], "logging 0");
    EXPECT_EQ(view.events[1].rfind("message The session log could not be created", 0), 0u)
        << view.events[1];
    EXPECT_FALSE(session->loggingOn());
}

// Edit Log starts xdg-open with the log's path; an empty error shows nothing, a start error is
// shown in a message, and logging stays on either way.
TEST_F(SessionSendLogTest, EditLogOpensTheLogAndReportsAFailure) {
    session->fileLoggingClicked();
    view.events.clear();
    session->fileEditLogClicked();
    EXPECT_EQ(opener.calls, (Lines{"xdg-open", (base / "zellog.txt").string()}));
    EXPECT_TRUE(view.events.empty());
    opener.failWith = "execve: No such file or directory";
    session->fileEditLogClicked();
    ASSERT_EQ(view.events.size(), 1u);
    EXPECT_NE(view.events[0].find("execve: No such file or directory"), std::string::npos);
    EXPECT_TRUE(session->loggingOn());
}

// The editor's opener starts and fails later: the user is told then, with
// the log's path.
TEST_F(SessionSendLogTest, AnEditorThatFailsLaterIsToldWithTheLogsPath) {
    session->fileLoggingClicked();
    view.events.clear();
    session->fileEditLogClicked();
    ASSERT_EQ(opener.followed.size(), 1u) << "the opener is followed";
    EXPECT_TRUE(view.events.empty());
    // Calling the kept call-back reports a later failure, here with exit status 3.
    opener.followed[0](zel::ProgramFailure{3, 0});
    EXPECT_EQ(view.events,
              Lines{"message The session log could not be opened in an editor:\nxdg-open could "
                    "not open " +
                    (base / "zellog.txt").string() +
                    ": no program to open it was found (exit status 3). The file is kept there; "
                    "it can be opened from its folder."});
}

// "0" falls back to 250, so 251 characters send 250 now; the tick at 3000 ms waits because a chunk
// is being received, and the one at 6000 ms sends the last character and stops the timer.
TEST_F(SessionSendLogTest, LongTextsGoOutInChunksFromTheSendTimer) {
    session->setConnected(true);
    session->setSendBuffer("0"); // not a usable size: 250
    parent().SendString(std::string(251, 'a'));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].size(), 250u);

    session->setReceiving(true);
    clock.advance(3000); // waits while a chunk is received
    EXPECT_EQ(transport.sent.size(), 1u);
    session->setReceiving(false);
    clock.advance(3000);
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], "a");
    EXPECT_FALSE(session->tmrSendKey().isActive());
}

// Reading the profile takes SendBuffer from the [Misc] section, so 25 characters send only 10 at
// once.
TEST_F(SessionSendLogTest, TheProfileReadingSetsTheChunkSizeFromTermIni) {
    std::ofstream(base / "term.ini") << "[Misc]\nSendBuffer=10\n[Default]\nConnectType=4\n";
    session->connection().readProfile();
    session->setConnected(true);
    parent().SendString(std::string(25, 'b'));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0], std::string(10, 'b'));
}

// While disconnected a break does nothing and still returns kOk; a transport failure comes back to
// the plug-in as a failed result rather than an exception.
TEST_F(SessionSendLogTest, BreaksReachTheTransportAndItsFailureReachesThePlugIn) {
    EXPECT_EQ(parent().SendBreak(), zel::kOk); // not connected: nothing
    EXPECT_EQ(transport.breaks, 0);
    session->setConnected(true);
    EXPECT_EQ(parent().SendBreak(), zel::kOk);
    EXPECT_EQ(transport.breaks, 1);
    transport.failBreak = true;
    EXPECT_TRUE(zel::failed(parent().SendBreak()));
}

} // namespace
