// The plug-in object on a fake clock: patterns, the job life cycle and its
// deadline, the output triggers and the Printer keys read per job.
#include "slave/tests/SlaveTestSupport.h"
#include "testsupport/ControlCharacters.h"
#include "testsupport/GatedSpooler.h"
#include "testsupport/ManualPoster.h"

#include <sys/stat.h>

#include <filesystem>

using namespace std::chrono_literals;
using slavetest::fileExists;
using slavetest::readFile;

namespace {

class SpoolerTest : public slavetest::SlaveFixture {};

constexpr int16_t kOn = 1, kOff = 2, kOnIgnored = 3, kOffIgnored = 4, kKick = 5;

TEST_F(SpoolerTest, RegistersFivePatternsAndAnswersNothingOutsideThem) {
    auto p = makePlugin();
    int16_t count = 0;
    ASSERT_EQ(p->get_EscTreeCount(&count), zel::kOk);
    EXPECT_EQ(count, 5);
    struct Row {
        int16_t index;
        const char* text;
        const char* desc;
        int32_t flag;
        int32_t result;
    };
    const Row rows[] = {
        {1, "<ESC>[5i", "Slave Print On", 0, 2},
        {2, "<ESC>[4i", "Slave Print Off", 1, 3},
        {3, "<ESC>[5i", "Slave Print On - Ignore command", 1, 0},
        {4, "<ESC>[4i", "Slave Print Off - Ignore command", 0, 0},
        {5, "<27><8>K1<term>", "KickSpooler", 0, 0},
        {0, "", "", 0, 0},
        {6, "", "", 0, 0},
        {-1, "", "", 0, 0},
    };
    for (const Row& r : rows) {
        std::string text = "?", desc = "?";
        int32_t flag = -7;
        EXPECT_EQ(p->get_EscTreeString(r.index, &text), zel::kOk);
        EXPECT_EQ(p->get_EscTreeDesc(r.index, &desc), zel::kOk);
        EXPECT_EQ(p->get_EscTreeCreateFlag(r.index, &flag), zel::kOk);
        EXPECT_EQ(text, r.text) << "index " << r.index;
        EXPECT_EQ(desc, r.desc) << "index " << r.index;
        EXPECT_EQ(flag, r.flag) << "index " << r.index;
        EXPECT_EQ(process(*p.get(), r.index), r.result) << "index " << r.index;
    }
    EXPECT_TRUE(spooler->jobs().empty()) << "a kick without a job outputs nothing";
}

TEST_F(SpoolerTest, IdentityAndSwitch) {
    auto p = makePlugin();
    std::string s;
    zel::VBool b = 0;
    p->PlugInDesc(&s);
    EXPECT_EQ(s, "Local Workstation Printing");
    p->PlugInID(&s);
    EXPECT_EQ(s, "SLAVE");
    p->PlugInVersion(&s);
    EXPECT_EQ(s, "1.0.1");
    p->CanEnableDisable(&b);
    EXPECT_EQ(b, zel::kTrue);
    p->get_Enabled(&b);
    EXPECT_EQ(b, zel::kTrue);
    p->put_Enabled(zel::kFalse);
    p->get_Enabled(&b);
    EXPECT_EQ(b, zel::kFalse);
    zel::ZelPtr<zel::IClientReceive> rx;
    zel::ZelPtr<zel::IClientEscTree> tree;
    EXPECT_EQ(p->get_ClientReceive(rx.put()), zel::kOk);
    EXPECT_EQ(p->get_ClientEscTree(tree.put()), zel::kOk);
    EXPECT_EQ(static_cast<void*>(rx.get()), static_cast<zel::IClientReceive*>(p.get()));
    EXPECT_EQ(static_cast<void*>(tree.get()), static_cast<zel::IClientEscTree*>(p.get()));
}

TEST_F(SpoolerTest, PiecesNineteenSecondsApartMakeOneJob) {
    auto p = makePlugin();
    EXPECT_EQ(process(*p.get(), kOn), 2);
    send(*p.get(), "first ");
    EXPECT_EQ(process(*p.get(), kOff), 3);
    tick(*p.get(), 19);
    EXPECT_TRUE(spooler->jobs().empty());
    EXPECT_EQ(process(*p.get(), kOn), 2);
    send(*p.get(), "second");
    EXPECT_EQ(process(*p.get(), kOff), 3);
    tick(*p.get(), 21);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "first second");
    EXPECT_EQ(spooler->jobs()[0].printer, "office");
    tick(*p.get(), 60);
    EXPECT_EQ(spooler->jobs().size(), 1u) << "a job goes out once";
}

TEST_F(SpoolerTest, PiecesTwentyThreeSecondsApartMakeTwoJobs) {
    auto p = makePlugin();
    process(*p.get(), kOn);
    send(*p.get(), "first");
    process(*p.get(), kOff);
    tick(*p.get(), 23);
    process(*p.get(), kOn);
    send(*p.get(), "second");
    process(*p.get(), kOff);
    tick(*p.get(), 23);
    ASSERT_EQ(spooler->jobs().size(), 2u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "first");
    EXPECT_EQ(spooler->jobs()[1].bytes, "second");
    EXPECT_NE(spooler->jobs()[0].jobName, spooler->jobs()[1].jobName);
}

// The timer's ticks fall half a second after the last byte's second: the
// job must wait for the first tick strictly after its deadline.
TEST_F(SpoolerTest, JobGoesOutAtTheFirstTickAfterItsDeadlineNotBefore) {
    auto p = makePlugin();
    clock.advance(500ms);
    process(*p.get(), kOn);
    send(*p.get(), "x");
    process(*p.get(), kOff);
    clock.advance(500ms); // the host's ticks come on whole seconds from here
    tick(*p.get(), 19);   // 19.5 s after the last byte
    EXPECT_TRUE(spooler->jobs().empty());
    clock.advance(500ms); // exactly at the deadline: not yet passed
    p->CheckTimer();
    EXPECT_TRUE(spooler->jobs().empty());
    clock.advance(1ms);
    p->CheckTimer();
    EXPECT_EQ(spooler->jobs().size(), 1u);
}

TEST_F(SpoolerTest, EveryByteMovesTheDeadline) {
    auto p = makePlugin();
    process(*p.get(), kOn);
    for (int i = 0; i < 5; ++i) {
        send(*p.get(), "a");
        tick(*p.get(), 15);
    }
    EXPECT_TRUE(spooler->jobs().empty()) << "75 s of data with 15 s gaps is one open job";
    tick(*p.get(), 6);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "aaaaa");
}

TEST_F(SpoolerTest, KickSpoolerOutputsAtOnceAndOnlyWithAJob) {
    auto p = makePlugin();
    process(*p.get(), kOn);
    send(*p.get(), "kicked");
    process(*p.get(), kOff);
    EXPECT_EQ(process(*p.get(), kKick), 0);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(process(*p.get(), kKick), 0);
    tick(*p.get(), 30);
    EXPECT_EQ(spooler->jobs().size(), 1u);
}

TEST_F(SpoolerTest, RepeatedOnAndStrayOffAreSwallowed) {
    auto p = makePlugin();
    EXPECT_EQ(process(*p.get(), kOffIgnored), 0);
    process(*p.get(), kOn);
    send(*p.get(), "ab");
    EXPECT_EQ(process(*p.get(), kOnIgnored), 0);
    send(*p.get(), "cd");
    process(*p.get(), kOff);
    process(*p.get(), kKick);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "abcd");
}

TEST_F(SpoolerTest, CloseAndLogOutOutputAnOpenJob) {
    for (bool logOut : {false, true}) {
        auto p = makePlugin();
        size_t before = spooler->jobs().size();
        logOut ? p->OnLogOut() : p->OnClose();
        EXPECT_EQ(spooler->jobs().size(), before) << "nothing to output";
        process(*p.get(), kOn);
        send(*p.get(),
             logOut ? "at log-out" : "at close"); // no Slave Print Off: the stream is held
        logOut ? p->OnLogOut() : p->OnClose();
        ASSERT_EQ(spooler->jobs().size(), before + 1);
        EXPECT_EQ(spooler->jobs().back().bytes, logOut ? "at log-out" : "at close");
        p->OnClose();
        EXPECT_EQ(spooler->jobs().size(), before + 1) << "a second OnClose finds no job";
        p->DestroyClass();
    }
}

TEST_F(SpoolerTest, SpoolFileIsPrivateUniqueAndKeptAfterOutput) {
    auto p = makePlugin();
    send(*p.get(), "one");
    std::string first = p->openSpoolFile();
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(first.rfind(spoolDir + "/prn", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    process(*p.get(), kKick);
    send(*p.get(), "two");
    std::string second = p->openSpoolFile();
    process(*p.get(), kKick);
    EXPECT_NE(first, second);
    ASSERT_EQ(spooler->jobs().size(), 2u);
    EXPECT_EQ(spooler->jobs()[0].jobName, first.substr(spoolDir.size() + 1))
        << "the job's name is the spool file's name";
    EXPECT_EQ(readFile(first), "one");
    EXPECT_EQ(readFile(second), "two");
}

TEST_F(SpoolerTest, SpoolTypeChoosesTheOutputMode) {
    struct Row {
        const char* spoolType; // nullptr: key missing
        const char* output;    // what the job became
    };
    const Row rows[] = {
        {"0", "raw"},  {"1", "rendered"},    {" 1", "rendered"},  {"\" 1\"", "rendered"},
        {"01", "raw"}, {"4", "raw"},         {"x", "raw"},        {nullptr, "raw"},
        {"", "raw"},   {"2", "printed pdf"}, {"3", "opened pdf"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.spoolType ? std::string("SpoolType=") + r.spoolType : "no SpoolType");
        setPrinterKeys({{"SpoolType", r.spoolType}});
        rendered.clear();
        opened.clear();
        size_t jobs = spooler->jobs().size();
        auto p = makePlugin();
        send(*p.get(), "data");
        process(*p.get(), kKick);
        std::string got;
        if (!rendered.empty())
            got = "rendered";
        else if (!opened.empty())
            got = "opened pdf";
        else if (spooler->jobs().size() == jobs + 1)
            got = spooler->jobs().back().format == "raw" ? "raw" : "printed pdf";
        EXPECT_EQ(got, r.output);
        if (got == "rendered") {
            EXPECT_EQ(rendered, "<start>data<end>");
            ASSERT_EQ(spooler->jobs().size(), jobs + 1) << "the pages, no empty raw job";
            EXPECT_EQ(spooler->jobs().back().format, "pdf");
        }
        EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
    }
}

TEST_F(SpoolerTest, SettingsChangedDuringAJobApplyToTheNextOne) {
    setPrinterKeys({{"PrinterName", "lab"}, {"SpoolType", "0"}});
    auto p = makePlugin();
    send(*p.get(), "A");
    setPrinterKeys({{"PrinterName", "office"}, {"SpoolType", "1"}});
    send(*p.get(), "B");
    process(*p.get(), kKick);
    send(*p.get(), "C");
    process(*p.get(), kKick);
    ASSERT_EQ(spooler->jobs().size(), 2u);
    EXPECT_EQ(spooler->jobs()[0].printer, "lab");
    EXPECT_EQ(spooler->jobs()[0].bytes, "AB");
    EXPECT_EQ(rendered, "<start>C<end>");
    EXPECT_EQ(spooler->jobs()[1].format, "pdf") << "the second job's pages";
}

TEST_F(SpoolerTest, MissingTermIniGivesTheDefaults) {
    std::filesystem::remove(ini);
    auto p = makePlugin();
    send(*p.get(), "no ini");
    process(*p.get(), kKick);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].printer, "office");
    EXPECT_EQ(spooler->jobs()[0].bytes, "no ini");
}

TEST_F(SpoolerTest, DestroyClassKeepsTheOpenJobsFileWithoutOutput) {
    auto p = makePlugin();
    send(*p.get(), "unfinished");
    std::string file = p->openSpoolFile();
    EXPECT_EQ(p->DestroyClass(), zel::kOk);
    tick(*p.get(), 30);
    EXPECT_TRUE(spooler->jobs().empty());
    EXPECT_EQ(readFile(file), "unfinished");
    // A member that needs a spooler after DestroyClass gets a new one.
    send(*p.get(), "later");
    process(*p.get(), kKick);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "later");
}

TEST_F(SpoolerTest, UnknownPrinterIsToldInTheLogAndTheNoticeAndTheJobKept) {
    setPrinterKeys({{"PrinterName", "attic"}});
    auto p = makePlugin();
    send(*p.get(), "keep me");
    std::string file = p->openSpoolFile();
    process(*p.get(), kKick);
    EXPECT_TRUE(spooler->jobs().empty());
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& n = notifier->notices[0];
    EXPECT_NE(n.find("\"attic\""), std::string::npos) << n;
    EXPECT_NE(n.find(file), std::string::npos) << n;
    EXPECT_EQ(parent->log, n + "\r\n");
    EXPECT_EQ(readFile(file), "keep me");
}

// Text from outside the program in a notice, with what a terminal acts on:
// a printer name from term.ini, and the print service's reason. The notice
// and the log quote each in the session log's notation, and hold no control
// character but the log's line end.
TEST_F(SpoolerTest, OutsideTextReachesTheNoticeWithoutAControlCharacter) {
    struct Row {
        const char* what;
        const char* printer;
        std::string failure;
        std::string shown;
    };
    const Row rows[] = {
        {"a printer name", "\x1b]0;title\a\x1b[2Jattic", "", "\"<27>]0;title<7><27>[2Jattic\""},
        {"the print service's reason", "lab", "out of paper\x1b]52;c;SGVsbG8=\a\r\nFAKE LINE",
         "out of paper<27>]52;c;SGVsbG8=<7><13><10>FAKE LINE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notifier->notices.clear();
        parent->log.clear();
        setPrinterKeys({{"PrinterName", row.printer}});
        spooler->failWith(row.failure);
        auto p = makePlugin();
        send(*p.get(), "keep me");
        process(*p.get(), kKick);
        ASSERT_EQ(notifier->notices.size(), 1u);
        const std::string& n = notifier->notices[0];
        EXPECT_EQ(zeltest::controlCharacters(n), std::vector<int>{}) << n;
        EXPECT_NE(n.find(row.shown), std::string::npos) << n;
        EXPECT_EQ(parent->log, n + "\r\n");
    }
    spooler->failWith("");
}

// A notice is up (its window events run) while the next bytes arrive: they
// start a new job; nothing of either job is lost.
TEST_F(SpoolerTest, BytesArrivingDuringOutputStartANewJob) {
    setPrinterKeys({{"PrinterName", "attic"}});
    auto p = makePlugin();
    zel::slave::clsSpooler* raw = p.get();
    std::string firstFile;
    notifier->onShow = [&](const std::string&) {
        setPrinterKeys({{"PrinterName", "lab"}});
        process(*raw, kOn);
        send(*raw, "meanwhile");
        raw->CheckTimer(); // the deadline of the first job is cleared: no second output
    };
    send(*p.get(), "first");
    firstFile = p->openSpoolFile();
    process(*p.get(), kKick);
    notifier->onShow = nullptr;
    EXPECT_EQ(readFile(firstFile), "first");
    EXPECT_NE(p->openSpoolFile(), firstFile);
    EXPECT_EQ(notifier->notices.size(), 1u);
    p->OnClose();
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].printer, "lab");
    EXPECT_EQ(spooler->jobs()[0].bytes, "meanwhile");
}

TEST_F(SpoolerTest, FailedJobIsToldAndTheSpoolerGoesOn) {
    auto p = makePlugin();
    spooler->failWith("out of paper");
    send(*p.get(), "1");
    process(*p.get(), kKick);
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("out of paper"), std::string::npos);
    spooler->failWith("");
    send(*p.get(), "2");
    process(*p.get(), kKick);
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].bytes, "2");
}

class SpoolerWithWorker : public SpoolerTest {
protected:
    zel::ZelPtr<zel::slave::clsSpooler> plugin() {
        gate =
            std::make_shared<zeltest::GatedSpooler>(spooler); // the fixture's spooler exists by now
        auto s = services();
        s.printer.spooler = gate;
        s.printer.queue = std::make_shared<zel::platform::PrintQueue>(gate, loop.poster());
        return makePlugin(std::move(s));
    }
    std::string job(zel::slave::clsSpooler& p, const std::string& bytes) {
        send(p, bytes);
        std::string file = p.openSpoolFile();
        process(p, kKick);
        return file;
    }
    std::shared_ptr<zeltest::GatedSpooler> gate;
    zeltest::ManualPoster loop;
};

// The kick returns while the print service has the job; the outcome comes
// back through the event loop as the usual notice.
TEST_F(SpoolerWithWorker, OutcomeComesBackThroughTheEventLoop) {
    setPrinterKeys({{"PrinterName", "attic"}});
    auto p = plugin();
    std::string file = job(*p.get(), "first");
    ASSERT_TRUE(gate->waitEntered(1));
    std::string second = job(*p.get(), "second"); // bytes keep coming meanwhile
    EXPECT_EQ(readFile(second), "second");
    gate->let(2);
    ASSERT_TRUE(loop.runPosted(2));
    ASSERT_EQ(notifier->notices.size(), 2u);
    EXPECT_NE(notifier->notices[0].find("\"attic\""), std::string::npos);
    EXPECT_NE(notifier->notices[0].find(file), std::string::npos) << notifier->notices[0];
    EXPECT_NE(notifier->notices[1].find(second), std::string::npos) << notifier->notices[1];
    p->DestroyClass();
}

// The program's end: the job under way is not waited for (the print
// service may never answer); it is given up, and it and the jobs not yet
// handed over stay as files, and the session log says so. Nothing opens a
// message box then.
TEST_F(SpoolerWithWorker, ProgramEndGivesUpTheJobUnderWayAndLeavesItWithTheOthers) {
    setPrinterKeys({{"PrinterName", "attic"}});
    auto p = plugin();
    std::string first = job(*p.get(), "first");
    ASSERT_TRUE(gate->waitEntered(1));
    setPrinterKeys({{"PrinterName", "lab"}});
    std::string second = job(*p.get(), "second");
    std::string third = job(*p.get(), "third");
    // Nothing lets the first job through: only giving it up ends the wait.
    EXPECT_EQ(p->DestroyClass(), zel::kOk);
    EXPECT_EQ(gate->entered(), 1) << "nothing started after the end";
    EXPECT_TRUE(spooler->jobs().empty());
    EXPECT_TRUE(notifier->notices.empty());
    for (const std::string& f : {first, second, third}) {
        EXPECT_NE(parent->log.find("was handed to the print service. The job is kept in " + f),
                  std::string::npos)
            << parent->log;
        EXPECT_TRUE(fileExists(f));
    }
    EXPECT_EQ(parent->log.find("could not be printed"), std::string::npos) << parent->log;
    EXPECT_EQ(readFile(third), "third");
}

// The program's end while the print service has the whole job under way and
// has not answered for it: after the end's short wait for the answer, the
// job is told as one the service has and may still print, not as one never
// handed over; the job behind it was never handed over.
TEST_F(SpoolerWithWorker, ProgramEndTellsAJobTheServiceHasWholeAsOneThatMayStillPrint) {
    auto p = plugin();
    gate->documentsGoWhole();
    std::string first = job(*p.get(), "first");
    ASSERT_TRUE(gate->waitEntered(1));
    std::string second = job(*p.get(), "second");
    EXPECT_EQ(p->DestroyClass(), zel::kOk); // nothing answers for the first job
    EXPECT_EQ(gate->entered(), 1);
    const std::string name = first.substr(first.rfind('/') + 1);
    EXPECT_EQ(parent->log,
              "The program ended before the print service answered for the print job " + name +
                  ": the service has the whole job, so it may still print. The job is kept in " +
                  first + ".\r\nThe program ended before the print job " +
                  second.substr(second.rfind('/') + 1) +
                  " was handed to the print service. The job is kept in " + second + ".\r\n");
    EXPECT_TRUE(fileExists(first));
}

} // namespace
