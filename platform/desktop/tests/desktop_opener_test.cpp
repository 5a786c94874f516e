// The opener layer with real child processes: what a followed program's end
// reports, that following never holds up the event loop, and that the
// desktop's opener gets the target as one argument and its failure is told
// with the target.
#include "platform/desktop/DesktopOpener.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zel::ProcessOpener;
using zel::ProgramFailure;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a line into a FIFO, which lets a child that waits on it go on.
void release(const std::string& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
}

// A program's end as the opener reports it: nothing for exit status 0, the
// status or the signal otherwise.
TEST(ProcessOpener, ReportsAnEndOtherThanExitStatusZero) {
    struct Case {
        const char* script;
        std::optional<ProgramFailure> reported;
    };
    const Case cases[] = {
        {"exit 0", std::nullopt},
        {"exit 3", ProgramFailure{3, 0}},
        {"exit 255", ProgramFailure{255, 0}},
        {"kill -9 $$", ProgramFailure{0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ProcessOpener opener;
        std::vector<ProgramFailure> reports;
        EXPECT_EQ(opener.startFollowed("/bin/sh", {"-c", c.script},
                                       [&](const ProgramFailure& f) { reports.push_back(f); }),
                  "");
        ASSERT_TRUE(zeltest::waitUntil([&] { return opener.following() == 0; }, 20000))
            << "the end was never read";
        if (!c.reported) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].status, c.reported->status);
        EXPECT_EQ(reports[0].signal, c.reported->signal);
    }
}

// The call returns while the program runs; the event loop goes on, and the
// failure is told whenever the program ends.
TEST(ProcessOpener, FollowingNeverHoldsUpTheEventLoop) {
    zeltest::TempFolder folder("zelopener");
    const std::string fifo = folder.file("go");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessOpener opener;
    std::vector<ProgramFailure> reports;
    ASSERT_EQ(opener.startFollowed("/bin/sh", {"-c", "read x < \"$0\"; exit 4", fifo},
                                   [&](const ProgramFailure& f) { reports.push_back(f); }),
              "");
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(zeltest::waitUntil([&] { return turned; }, 20000));
    EXPECT_EQ(opener.following(), 1u);
    EXPECT_TRUE(reports.empty()) << "still running";
    release(fifo);
    ASSERT_TRUE(zeltest::waitUntil([&] { return !reports.empty(); }, 20000));
    EXPECT_EQ(reports[0].status, 4);
    EXPECT_EQ(opener.following(), 0u);
}

// An opener that goes away leaves its programs running and reports nothing.
TEST(ProcessOpener, AProgramOutlivesItsOpener) {
    zeltest::TempFolder folder("zelopener");
    const std::string fifo = folder.file("go");
    const std::string done = folder.file("done");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reports = 0;
    {
        ProcessOpener opener;
        ASSERT_EQ(opener.startFollowed(
                      "/bin/sh", {"-c", "read x < \"$0\"; echo on > \"$1\"; exit 5", fifo, done},
                      [&](const ProgramFailure&) { ++reports; }),
                  "");
    }
    EXPECT_EQ(reports, 0);
    release(fifo);
    EXPECT_TRUE(zeltest::waitUntil([&] { return readAll(done) == "on\n"; }, 20000))
        << "the program was ended with its opener";
}

TEST(ProcessOpener, AProgramThatCannotBeStartedGivesAReasonAtOnce) {
    ProcessOpener opener;
    int reports = 0;
    const std::string why = opener.startFollowed("zel-no-such-program-here", {"a b"},
                                                 [&](const ProgramFailure&) { ++reports; });
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    EXPECT_EQ(opener.following(), 0u);
    EXPECT_EQ(reports, 0);
}

// The desktop's opener on PATH replaced by a stand-in that notes its
// arguments and ends with the status the test gives it.
class DocumentOpener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.made());
        ::mkdir(folder.file("bin").c_str(), 0700);
        const std::string opener = folder.file("bin/xdg-open");
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> \"" << args()
                              << "\"\nexit $(cat \"" << statusFile() << "\")\n";
        ::chmod(opener.c_str(), 0755);
        oldPath = std::getenv("PATH");
        ::setenv("PATH", (folder.file("bin") + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }
    std::string args() const { return folder.file("args"); }
    std::string statusFile() const { return folder.file("status"); }
    void exitWith(int status) { std::ofstream(statusFile()) << status; }

    zeltest::TempFolder folder{"zeldocopener"};
    std::string oldPath;
};

TEST_F(DocumentOpener, AFailureIsToldWithTheFilesPath) {
    const std::string file = folder.file("a \"b\" $(c); d.xlsx");
    struct Case {
        int status;
        const char* why; // empty: nothing told
        bool kept;       // the text says the file is still there
    };
    const Case cases[] = {
        {0, "", false},
        {3, "no program to open it was found (exit status 3)", true},
        {4, "the program chosen to open it failed (exit status 4)", true},
        {2, "the file does not exist (exit status 2)", false},
        {7, "it failed (exit status 7)", true},
    };
    ProcessOpener opener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        exitWith(c.status);
        std::vector<std::string> told;
        ASSERT_EQ(zel::openDocument(opener, file, [&](const std::string& t) { told.push_back(t); }),
                  "");
        ASSERT_TRUE(zeltest::waitUntil([&] { return opener.following() == 0; }, 20000));
        if (!*c.why) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("xdg-open could not open " + file + ": " + c.why + ".", 0), 0u)
            << told[0];
        EXPECT_EQ(told[0].find("it can be opened from its folder") != std::string::npos, c.kept)
            << told[0];
    }
    std::string each;
    for (size_t i = 0; i < std::size(cases); ++i)
        each += "1:" + file + "\n";
    EXPECT_EQ(readAll(args()), each) << "one argument, the path as it is";
}

TEST_F(DocumentOpener, AWebAddressIsToldWithoutAFolder) {
    exitWith(3);
    ProcessOpener opener;
    std::vector<std::string> told;
    ASSERT_EQ(zel::openDocument(opener, "https://a.example/x",
                                [&](const std::string& t) { told.push_back(t); }),
              "");
    ASSERT_TRUE(zeltest::waitUntil([&] { return !told.empty(); }, 20000));
    EXPECT_EQ(told[0],
              "xdg-open could not open https://a.example/x: no program to open it was found "
              "(exit status 3).");
}

} // namespace
