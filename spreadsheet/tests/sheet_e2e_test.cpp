// The real program with the real terminal and spreadsheet libraries, over
// TCP to the simulated host: a capture the host sends ends as a workbook
// handed to the desktop's opener (here a stand-in on PATH that writes down
// what it was given), and the capture file is gone.
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zel::simhost::SimHostProcess;

class SpreadsheetSession : public zeltest::ClientProcess {
protected:
    void SetUp() override {
        for (const char* d : {"/bin", "/home", "/tmp"})
            fs::create_directories(rec.dir() + d);
        // The stand-in notes the capture files it finds as it starts, then
        // what it was given: by the time its line is there, what it saw is.
        const std::string opener = rec.dir() + "/bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "for f in \"$TMPDIR\"/zel*; do\n"
                                 "  [ -e \"$f\" ] && printf '%s\\n' \"$f\" >> \""
                              << seenList()
                              << "\"\n"
                                 "done\n"
                                 "printf '%s\\n' \"$#:$1\" >> \""
                              << openedList() << "\"\n"
                              << afterLine << "exit " << openerStatus << "\n";
        ::chmod(opener.c_str(), 0755);
    }
    void start(int port) {
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=zelclexcel.cExcel\n"
                     "[Demo]\nIP=127.0.0.1\nPort=" +
                     std::to_string(port) + "\nConnectType=1\n");
        const QString dir = QString::fromStdString(rec.dir());
        launch({"Demo"}, {{"PATH", dir + "/bin:" + qEnvironmentVariable("PATH")},
                          {"HOME", dir + "/home"},
                          {"XDG_CONFIG_HOME", dir + "/home/.config"},
                          {"TMPDIR", dir + "/tmp"}});
    }
    // What the stand-in opener does after its line, and its exit status.
    std::string afterLine;
    int openerStatus = 0;
    std::string openedList() const { return rec.dir() + "/opened.txt"; }
    std::string seenList() const { return rec.dir() + "/seen.txt"; }
    static std::vector<std::string> lines(const std::string& file) {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    std::vector<std::string> opened() const { return lines(openedList()); }
};

TEST_F(SpreadsheetSession, ACaptureIsShownAsAWorkbookAndItsFileRemoved) {
    SimHostProcess host("send Ready\\r\\n\\x1fXLSCAPON 40\\x1f"
                        "Part\\tCount\\r\\nBolt\\t12\\r\\n\\x1fXLSCAPOFF\\x1f\\x1fXLSDIS\\x1f\n");
    ASSERT_TRUE(host.started());
    start(host.port());
    ASSERT_TRUE(waitFor([&] { return !opened().empty(); }, 20000)) << standardError();
    ASSERT_EQ(opened().size(), 1u);
    const std::string line = opened()[0];
    ASSERT_EQ(line.rfind("1:", 0), 0u) << "one argument: " << line;
    const std::string book = line.substr(2);
    EXPECT_EQ(fs::path(book).parent_path(),
              fs::path(rec.dir() + "/home/Documents/Corvane workbooks"));
    auto b2 = workbooktest::sheetXmlCell(book, 1, "B2");
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->value, "12");
    // The capture file went before the opener started, so neither the
    // opener nor this test, which looks after it, finds it. Qt keeps its
    // runtime folder there too; capture files begin with "zel".
    EXPECT_EQ(lines(seenList()), std::vector<std::string>{}) << "capture files the opener found";
    for (const auto& e : fs::directory_iterator(rec.dir() + "/tmp"))
        EXPECT_NE(e.path().filename().string().rfind("zel", 0), 0u) << e.path();
    signal(SIGTERM);
    expectCleanExit(20000);
    EXPECT_TRUE(fs::exists(book)) << "a shown workbook is never deleted";
    EXPECT_EQ(standardError().find("could not open"), std::string::npos) << standardError();
}

// A capture of 1,100 sheets with a cell each, from a program started under
// the usual soft limit of 1,024 open files: the program raises its limit,
// so the workbook is saved and shown, and its scratch files are all closed
// again.
TEST_F(SpreadsheetSession, ACaptureOfMoreSheetsThanTheUsualFileLimitIsShown) {
    std::string capture = "<excel><workbook>\\r\\n";
    for (int k = 1; k <= 1100; ++k) {
        const std::string n = std::to_string(k);
        capture += "<sheet Name=\"s" + n + "\"><cell Name=\"A1\">" + n + "</cell>\\r\\n";
    }
    capture += "</excel>\\r\\n";
    SimHostProcess host("send \\x1fXLSCAPON\\x1f" + capture +
                        "\\x1fXLSCAPOFF\\x1f\\x1fXLSDIS\\x1f\n");
    ASSERT_TRUE(host.started());
    {
        const workbooktest::SoftFileLimit limit(1024);
        ASSERT_TRUE(limit.set());
        start(host.port());
    }
    ASSERT_TRUE(waitFor([&] { return !opened().empty(); }, 60000)) << standardError();
    const std::string book = opened()[0].substr(2);
    const std::string workbook = workbooktest::packagePart(book, "xl/workbook.xml").value_or("");
    size_t sheets = 0;
    for (size_t at = workbook.find("<sheet "); at != std::string::npos;
         at = workbook.find("<sheet ", at + 1))
        ++sheets;
    EXPECT_EQ(sheets, 1102u) << "the new workbook's three sheets, the first renamed";
    size_t open = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator("/proc/" + std::to_string(proc.processId()) + "/fd"))
        ++open;
    EXPECT_LT(open, 200u) << "descriptors the program holds after the save";
    signal(SIGTERM);
    expectCleanExit(20000);
}

// The desktop's opener starts, finds no program for the workbook and ends
// with status 3: the user is told, with the workbook's path.
class SpreadsheetSessionWithoutViewer : public SpreadsheetSession {
protected:
    void SetUp() override {
        openerStatus = 3;
        SpreadsheetSession::SetUp();
    }
};

TEST_F(SpreadsheetSessionWithoutViewer, AFailedOpenerIsToldWithTheWorkbooksPath) {
    SimHostProcess host("send \\x1fXLSCAPON\\x1fa\\tb\\r\\n\\x1fXLSCAPOFF\\x1f\\x1fXLSDIS\\x1f\n");
    ASSERT_TRUE(host.started());
    start(host.port());
    ASSERT_TRUE(waitFor([&] { return !opened().empty(); }, 20000)) << standardError();
    const std::string book = opened()[0].substr(2);
    const std::string told =
        "xdg-open could not open " + book + ": no program to open it was found (exit status 3).";
    EXPECT_TRUE(waitFor(
        [&] {
            proc.waitForReadyRead(20); // the pipe is read only when asked
            return standardError().find(told) != std::string::npos;
        },
        20000))
        << standardError();
    signal(SIGTERM);
    expectCleanExit(20000);
    EXPECT_TRUE(fs::exists(book));
}

// The viewer is still open when the program ends: the program does not
// wait for it, ends cleanly, and leaves it running.
class SpreadsheetSessionWithOpenViewer : public SpreadsheetSession {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo((rec.dir() + "/close-viewer").c_str(), 0600), 0);
        afterLine = "read x < \"" + rec.dir() + "/close-viewer\"\necho closed > \"" + rec.dir() +
                    "/viewer-closed\"\n";
        openerStatus = 3;
        SpreadsheetSession::SetUp();
    }
};

TEST_F(SpreadsheetSessionWithOpenViewer, TheProgramEndsWithoutWaitingForTheViewer) {
    SimHostProcess host("send \\x1fXLSCAPON\\x1fa\\tb\\r\\n\\x1fXLSCAPOFF\\x1f\\x1fXLSDIS\\x1f\n");
    ASSERT_TRUE(host.started());
    start(host.port());
    ASSERT_TRUE(waitFor([&] { return !opened().empty(); }, 20000)) << standardError();
    signal(SIGTERM);
    expectCleanExit(20000);
    // The viewer goes on after the program has ended; its failure is
    // nobody's to tell any more.
    const int fd = ::open((rec.dir() + "/close-viewer").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x\n", 2), 2);
    ::close(fd);
    EXPECT_TRUE(waitFor([&] { return fs::exists(rec.dir() + "/viewer-closed"); }, 20000))
        << "the viewer was ended with the program";
}

} // namespace
