// The session log: the exact bytes of a scripted session, when records
// reach the file, the File-menu items and the editor started for Edit Log.
#include "host/core/SessionLog.h"
#include "platform/desktop/DesktopOpener.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zel::SessionLog;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override { files.CloseAllFiles(); }
    // Feeds bytes as the receive path does for a transport's chunk.
    void receive(std::string_view bytes, bool rematched = false) {
        for (char c : bytes)
            log.logReceived(static_cast<uint8_t>(c), rematched);
    }
    std::string contents() const { return ReadAll(log.path()); }

    zeltest::TempFolder folder{"zellog"};
    fs::path dir = folder.path();
    zel::FileIO::FileTable files;
    SessionLog log{dir.string(), files};
};

TEST_F(SessionLogTest, LogIsOffAtStartAndLivesInTheBaseFolder) {
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(fs::path(log.path()), dir / "zellog.txt");
    receive("abc");
    log.endReceivedChunk();
    log.logSent("x");
    log.WriteLog("y");
    EXPECT_FALSE(fs::exists(log.path()));
}

TEST(SessionLogForm, EachByteHasOneLoggedForm) {
    const struct {
        uint8_t byte;
        const char* form;
    } rows[] = {
        {0, "<0>"},    {1, "<1>"},     {10, "<10>"},   {13, "<13>"},   {27, "<27>"},
        {31, "<31>"},  {32, " "},      {'A', "A"},     {'<', "<"},     {126, "~"},
        {127, "\x7f"}, {128, "<128>"}, {200, "<200>"}, {255, "<255>"},
    };
    for (const auto& row : rows) {
        std::string out;
        zel::AppendLogForm(out, row.byte);
        EXPECT_EQ(out, row.form) << "byte " << int(row.byte);
    }
}

// A whole session as the receive path, the send path and a plug-in produce
// it, and the one byte stream it must leave in the file.
TEST_F(SessionLogTest, ScriptedSessionGivesTheExactLogBytes) {
    ASSERT_EQ(log.setLoggingOn(true), "");
    receive("\x1b[H");               // an escape sequence
    receive(std::string("A\0B", 3)); // NUL dropped
    receive("\x7f\x80\xff\x1f\r\n"); // edges of the printable range
    log.endReceivedChunk();
    receive("\x1b[x");     // held, then a mismatch:
    receive("[x", true);   // matched again, not logged again
    log.logSent("LIST\r"); // a command sent inside the chunk
    receive("ok");
    log.endReceivedChunk();
    log.logSent(""); // empty chunk: nothing at all
    log.logSent(std::string("\0\x1fINIT\x1f", 7));
    log.WriteLog(std::string("note\r\n\x01\0\xe9", 9)); // raw
    receive(std::string("\0", 1));
    log.endReceivedChunk();

    const std::string expected = std::string("<27>[H") + "AB" + "\x7f<128><255><31><13><10>" +
                                 "<27>[x" + "[LIST<13>]" + "ok" + "[<0><31>INIT<31>]" +
                                 std::string("note\r\n\x01\0\xe9", 9);
    EXPECT_EQ(contents(), expected);
}

TEST_F(SessionLogTest, RecordsReachTheFileWithoutWaitingForClose) {
    ASSERT_EQ(log.setLoggingOn(true), "");
    receive("ab");
    log.endReceivedChunk();
    EXPECT_EQ(contents(), "ab");
    log.WriteLog("w");
    EXPECT_EQ(contents(), "abw");
    receive("\x1b");
    log.logSent("s"); // the byte received before it comes first
    EXPECT_EQ(contents(), "abw<27>[s]");
}

TEST_F(SessionLogTest, AVeryLongChunkIsWrittenWhole) {
    ASSERT_EQ(log.setLoggingOn(true), "");
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i % 251 + 1);
    receive(bytes);
    log.endReceivedChunk();
    EXPECT_EQ(contents(), zel::LogForm(bytes));
}

TEST_F(SessionLogTest, SwitchingOffKeepsTheFileAndOnAgainStartsANewOne) {
    ASSERT_EQ(log.setLoggingOn(true), "");
    receive("first");
    EXPECT_EQ(log.setLoggingOn(false), ""); // held bytes written before closing
    EXPECT_EQ(contents(), "first");
    EXPECT_EQ(files.slotCount(), 0);
    receive("lost"); // off: not recorded
    log.WriteLog("lost");
    ASSERT_EQ(log.setLoggingOn(true), "");
    EXPECT_EQ(contents(), "");
    log.WriteLog("second");
    EXPECT_EQ(contents(), "second");
}

TEST_F(SessionLogTest, LoggingMenuItemTogglesAndRestLogAlwaysLeavesANewEmptyLog) {
    SessionLog::MenuResult r = log.Logging();
    EXPECT_TRUE(r.checked);
    EXPECT_TRUE(log.LoggingOn());
    log.WriteLog("one");
    r = log.RestLog(); // while on: emptied, still on
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(contents(), "");
    log.WriteLog("two");
    r = log.Logging();
    EXPECT_FALSE(r.checked);
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(contents(), "two");
    r = log.RestLog(); // while off: on with an empty file
    EXPECT_TRUE(r.checked);
    EXPECT_TRUE(log.LoggingOn());
    EXPECT_EQ(contents(), "");
    ASSERT_EQ(log.setLoggingOn(true), ""); // on while on: restarted, no slot left behind
    EXPECT_EQ(files.slotCount(), 1);       // one slot, never one per restart
}

TEST_F(SessionLogTest, TheLogIsPrivateToTheUserEvenWhenTheOldOneWasReadable) {
    {
        std::ofstream old(log.path());
        old << "old";
    }
    fs::permissions(log.path(), fs::perms(0644));
    mode_t saved = ::umask(0);
    std::string message = log.setLoggingOn(true);
    ::umask(saved);
    ASSERT_EQ(message, "");
    struct stat st {};
    ASSERT_EQ(::stat(log.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(), "");
}

TEST_F(SessionLogTest, ALogThatCannotBeCreatedIsReportedAndLeftUnchecked) {
    fs::create_directory(log.path()); // a folder where the file should go
    SessionLog::MenuResult r = log.Logging();
    EXPECT_FALSE(r.checked);
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_NE(r.message.find("could not be created"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find(log.path()), std::string::npos) << r.message;
    receive("x");
    log.endReceivedChunk();
    log.WriteLog("x");
    EXPECT_EQ(files.slotCount(), 0);

    SessionLog elsewhere{(dir / "no" / "such" / "folder").string(), files};
    r = elsewhere.RestLog();
    EXPECT_FALSE(r.checked);
    EXPECT_FALSE(r.message.empty());
}

class RecordingOpener : public zel::IDesktopOpener {
public:
    std::string startDetached(const std::string& program,
                              const std::vector<std::string>& args) override {
        calls++;
        this->program = program;
        this->args = args;
        if (!args.empty())
            seen = ReadAll(args.front());
        return failWith;
    }
    int calls = 0;
    std::string program;
    std::vector<std::string> args;
    std::string seen; // the log as the editor would find it
    std::string failWith;
};

TEST(SessionLogEdit, EditLogStartsTheOpenerWithThePathAsOneArgument) {
    zeltest::TempFolder folder("zel log \"dir\" $(x) ;");
    ASSERT_TRUE(folder.made());
    fs::path base = folder.path();
    zel::FileIO::FileTable files;
    SessionLog log{base.string(), files};
    ASSERT_EQ(log.setLoggingOn(true), "");
    log.logReceived('h');
    log.logReceived('i'); // still held: the chunk has not ended
    RecordingOpener opener;
    EXPECT_EQ(log.EditLog(opener), "");
    EXPECT_EQ(opener.program, "xdg-open");
    ASSERT_EQ(opener.args.size(), 1u);
    EXPECT_EQ(opener.args[0], (base / "zellog.txt").string());
    EXPECT_EQ(opener.seen, "hi");
    EXPECT_TRUE(log.LoggingOn()); // logging stays as it was
    log.WriteLog("!");
    EXPECT_EQ(ReadAll(log.path()), "hi!");
    files.CloseAllFiles();
}

TEST_F(SessionLogTest, EditLogReportsWhatWentWrong) {
    RecordingOpener opener;
    std::string message = log.EditLog(opener); // never logged: no file yet
    EXPECT_EQ(opener.calls, 0);
    EXPECT_NE(message.find(log.path()), std::string::npos) << message;

    ASSERT_EQ(log.setLoggingOn(true), "");
    ASSERT_EQ(log.setLoggingOn(false), "");
    opener.failWith = "No such file or directory";
    message = log.EditLog(opener);
    EXPECT_EQ(opener.calls, 1);
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_FALSE(log.LoggingOn());
}

TEST(ProcessOpener, AProgramThatCannotBeFoundGivesAReason) {
    zel::ProcessOpener opener;
    std::string why = opener.startDetached("zel-no-such-program-here", {"a b"});
    EXPECT_FALSE(why.empty());
}

TEST(SessionLogLifetime, HeldBytesAreWrittenWhenTheLogGoesAway) {
    zeltest::TempFolder folder("zellog");
    fs::path base = folder.path();
    zel::FileIO::FileTable files;
    {
        SessionLog log{base.string(), files};
        ASSERT_EQ(log.setLoggingOn(true), "");
        log.logReceived('z');
    }
    files.CloseAllFiles();
    EXPECT_EQ(ReadAll(base / "zellog.txt"), "z");
}

} // namespace
