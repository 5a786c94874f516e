// Host bytes through the program's session (escape trees, matcher, stream
// hand-over, NUL dropping, the receive timer's one-second tick) into the
// real slave-print plug-in, on a manual clock shared by both.
#include "platform/drawtarget/tests/PdfProbe.h"
#include "slave/tests/SlaveTestSupport.h"
#include "testsupport/CoreSession.h"
#include "testsupport/ThroughCore.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace std::chrono_literals;

namespace {

using FakeTerminal = zeltest::RecordingTerminal;

class ThroughCore : public slavetest::SlaveFixture {
protected:
    void SetUp() override {
        SlaveFixture::SetUp();
        terminal = zel::makeObject<FakeTerminal>();
        slavePlugin = makeSlave();
        core = std::make_unique<zeltest::CoreSession>(
            clock, std::vector<zel::ZelPtr<zel::IClientMain>>{zeltest::adopted(terminal.get()),
                                                              zeltest::adopted(slavePlugin.get())});
    }
    void TearDown() override { core.reset(); }
    // The plug-in under test; a fixture may give it other services.
    virtual zel::ZelPtr<zel::slave::clsSpooler> makeSlave() { return makePlugin(); }
    void host(const std::string& bytes) { core->chunk(bytes); }
    int currentReceiver() { return (*core)->plugins().currentReceiver; }
    // Time passes; the session's receive timer ticks once a second.
    void seconds(int n) { clock.advance(std::chrono::seconds(n)); }
    std::vector<std::string> jobBytes() const {
        std::vector<std::string> v;
        for (const auto& j : spooler->jobs())
            v.push_back(j.bytes);
        return v;
    }

    zel::ZelPtr<FakeTerminal> terminal;
    zel::ZelPtr<zel::slave::clsSpooler> slavePlugin;
    std::unique_ptr<zeltest::CoreSession> core;
};

using Jobs = std::vector<std::string>;

TEST_F(ThroughCore, SlavePrintTakesTheStreamAndGivesItBack) {
    host("before\x1b[5iJOB\r\n");
    EXPECT_EQ(currentReceiver(), 2);
    host("MORE\x1b[4iafter");
    EXPECT_EQ(currentReceiver(), 1);
    EXPECT_EQ(terminal->received, "beforeafter");
    EXPECT_TRUE(spooler->jobs().empty()) << "the job stays open after Slave Print Off";
    seconds(21);
    EXPECT_EQ(jobBytes(), Jobs{"JOB\r\nMORE"});
}

TEST_F(ThroughCore, NineteenSecondsApartOneJobTwentyThreeApartTwo) {
    host("\x1b[5ione\x1b[4i");
    seconds(19);
    host("\x1b[5i-two\x1b[4i");
    seconds(21);
    EXPECT_EQ(jobBytes(), Jobs{"one-two"});
    host("\x1b[5ithree\x1b[4i");
    seconds(23);
    host("\x1b[5ifour\x1b[4i");
    seconds(23);
    EXPECT_EQ(jobBytes(), (Jobs{"one-two", "three", "four"}));
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, JobWaitsForTheFirstTickPastItsDeadline) {
    clock.advance(300ms);
    host("\x1b[5ilate\x1b[4i"); // 0.3 s into the timer's second
    clock.advance(700ms);       // a tick
    seconds(19);                // 19.7 s after the last byte
    EXPECT_TRUE(spooler->jobs().empty());
    seconds(1); // 20.7 s: past the deadline
    EXPECT_EQ(jobBytes(), Jobs{"late"});
}

// While the host's bytes wait for our output to drain, a job's end cut at
// the end of the last chunk is not stale: the receive timer leaves it held,
// and the job gets none of its bytes.
TEST_F(ThroughCore, AnEndOfJobCutByAChunkWaitsWhileReadingIsHeldBack) {
    host("\x1b[5iJOB\x1b[4");
    core->heldBack = true;
    seconds(5);
    EXPECT_EQ(core->heldBytes(), "\x1b[4");
    core->heldBack = false;
    host("iafter");
    EXPECT_EQ(currentReceiver(), 1);
    EXPECT_EQ(terminal->received, "after");
    seconds(21);
    EXPECT_EQ(jobBytes(), Jobs{"JOB"});
}

TEST_F(ThroughCore, KickSpoolerOutsideAJobOutputsAtOnceInsideItIsData) {
    const std::string kick = "\x1b\x08K1";
    host("\x1b[5iA" + kick + "\rB\x1b[4i");
    EXPECT_TRUE(spooler->jobs().empty());
    host(kick + "\n");
    EXPECT_EQ(jobBytes(), Jobs{"A" + kick + "\rB"});
    for (char term : {'\x08', '\r', '\n'}) {
        host("\x1b[5ix\x1b[4i" + kick + term);
        EXPECT_EQ(spooler->jobs().back().bytes, "x");
    }
    EXPECT_EQ(spooler->jobs().size(), 4u);
    host(kick + "\r"); // no open job: nothing happens
    EXPECT_EQ(spooler->jobs().size(), 4u);
    EXPECT_EQ(terminal->received, "");
}

TEST_F(ThroughCore, RepeatedOnStrayOffAndNulBytesNeverReachTheJob) {
    host("\x1b[4i");
    host("\x1b[5i");
    host(std::string("\0A\x1b[5i\0B", 8));
    host("\x1b[4i\x1b[4i");
    EXPECT_EQ(currentReceiver(), 1);
    EXPECT_EQ(terminal->received, "");
    host("\x1b\x08K1\r");
    EXPECT_EQ(jobBytes(), Jobs{"AB"});
}

TEST_F(ThroughCore, LogOutCommandOutputsTheOpenJob) {
    host("\x1b[5ibye\x1b[4i\x1fzellogoff\x1f");
    EXPECT_EQ(jobBytes(), Jobs{"bye"});
}

TEST_F(ThroughCore, ExactSpoolBytesUnderFormFeedRules) {
    setPrinterKeys({{"FFBefore", "1"}, {"FFAfter", "1"}});
    host(std::string("\x1b[5i\0\0text\r\n\x1b[4i", 16));
    seconds(22);
    EXPECT_EQ(jobBytes(), Jobs{"\ftext\r\n\f"});
}

} // namespace

namespace {

// The same path with the real PCL-to-PDF converter behind printer types 2
// ("Windows Printer") and 3 ("Print Preview").
class ThroughCoreToPdf : public ThroughCore {
protected:
    zel::ZelPtr<zel::slave::clsSpooler> makeSlave() override {
        zel::slave::SlaveServices s = SlaveFixture::services();
        s.printer.makeConverter = [] { return zel::slave::CreatePclToPdf(); };
        return makePlugin(std::move(s));
    }
    // The one spool file of the test and the PDF made beside it.
    std::string onlySpoolFile() const {
        auto left = spoolFilesLeft();
        for (const auto& f : left)
            if (f.size() < 4 || f.compare(f.size() - 4, 4, ".pdf") != 0)
                return f;
        return {};
    }
};

TEST_F(ThroughCoreToPdf, WindowsPrinterPrintsThePdfMadeBesideTheSpoolFile) {
    setPrinterKeys({{"SpoolType", "2"}});
    host("\x1b[5iINVOICE 1001\r\n\x1b(s1BTotal 42.00\x0c\x1b[4i");
    seconds(21);
    std::string spool = onlySpoolFile();
    ASSERT_FALSE(spool.empty());
    ASSERT_TRUE(slavetest::fileExists(spool + ".pdf"));
    ASSERT_EQ(spooler->jobs().size(), 1u);
    EXPECT_EQ(spooler->jobs()[0].format, "pdf");
    EXPECT_EQ(spooler->jobs()[0].bytes.rfind("%PDF", 0), 0u);
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(ThroughCoreToPdf, PrintPreviewOpensThePdf) {
    setPrinterKeys({{"SpoolType", "3"}});
    host("\x1b[5iREPORT\r\n\x1b[4i\x1b\x08K1\r");
    std::string spool = onlySpoolFile();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], spool + ".pdf");
    EXPECT_EQ(slavetest::readFile(opened[0]).rfind("%PDF", 0), 0u);
    EXPECT_TRUE(spooler->jobs().empty());
}

// Text pages drawn from the job, by printer type "EMF" (the text-page
// renderer) and "Windows Printer" (the PCL-to-PDF converter). A job that
// ends with a form feed, as the host ends a report, or that FFAfter closes
// with one, prints no empty last page; one that begins with a form feed, or
// that FFBefore opens with one, prints no empty first page.
class ThroughCoreToPages : public ThroughCore {
protected:
    zel::ZelPtr<zel::slave::clsSpooler> makeSlave() override {
        zel::slave::SlaveServices s = SlaveFixture::services();
        s.printer.makeRenderer = [] { return zel::slave::CreateTextPageRenderer(); };
        s.printer.makeConverter = [] { return zel::slave::CreatePclToPdf(); };
        return makePlugin(std::move(s));
    }
};

TEST_F(ThroughCoreToPages, AFormFeedAtEitherEndOfAJobPrintsNoEmptyPage) {
    std::string sixty;
    for (int i = 1; i <= 60; ++i)
        sixty += "LINE " + std::to_string(i) + "\r\n";
    const struct {
        const char* what;
        const char* ffBefore;
        const char* ffAfter;
        std::string job;
    } cases[] = {
        {"a form feed at the end", "0", "0", sixty + "\f"},
        {"FFAfter adds the form feed", "0", "1", sixty},
        {"a form feed and FFAfter", "0", "1", sixty + "\f"},
        {"a form feed at the start", "0", "0", "\ffirst"},
        {"FFBefore adds the form feed", "1", "0", "first"},
        {"FFBefore and FFAfter", "1", "1", "first"},
    };
    for (const char* spoolType : {"1", "2"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("SpoolType ") + spoolType + ": " + c.what);
            setPrinterKeys(
                {{"SpoolType", spoolType}, {"FFBefore", c.ffBefore}, {"FFAfter", c.ffAfter}});
            const size_t before = spooler->jobs().size();
            host("\x1b[5i" + c.job + "\x1b[4i\x1b\x08K1\r");
            ASSERT_GT(spooler->jobs().size(), before);
            std::vector<std::string> pdfs;
            for (size_t i = before; i < spooler->jobs().size(); ++i)
                if (spooler->jobs()[i].format == "pdf")
                    pdfs.push_back(spooler->jobs()[i].path);
            ASSERT_EQ(pdfs.size(), 1u);
            EXPECT_EQ(pdfprobe::pageCount(QString::fromStdString(pdfs[0])), 1);
        }
    }
    EXPECT_TRUE(notifier->notices.empty());
}

} // namespace

namespace {

// The spool folder ($TMPDIR) is missing. Each try at a spool file is
// counted; the real mkstemps() makes it.
class ThroughCoreNoSpoolFolder : public ThroughCore {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        savedTmp = old ? std::optional<std::string>(old) : std::nullopt;
        ThroughCore::SetUp();
        missing = folder + "/missing";
        ::setenv("TMPDIR", missing.c_str(), 1);
    }
    void TearDown() override {
        ThroughCore::TearDown();
        if (savedTmp)
            ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    zel::ZelPtr<zel::slave::clsSpooler> makeSlave() override {
        zel::slave::SlaveServices s = SlaveFixture::services();
        s.printer.tempFolder.clear(); // $TMPDIR
        s.printer.createTempFile = [this](char* pattern, int suffix) {
            ++attempts;
            return ::mkstemps(pattern, suffix);
        };
        return makePlugin(std::move(s));
    }

    std::optional<std::string> savedTmp;
    std::string missing;
    int attempts = 0;
};

// A job whose spool file cannot be created costs one try, not one per byte
// (each try reads term.ini and calls mkstemps): its 4 MB are dropped, and
// the add-in query right behind it is answered. The next Slave Print On
// tries again.
TEST_F(ThroughCoreNoSpoolFolder, JobTriesOnceAndTheQueryBehindItIsAnswered) {
    std::string job(4u << 20, 'x');
    for (size_t i = 0; i < job.size(); i += 61)
        job[i] = '\n';
    host("\x1b[5i" + job + "\x1b[4i\x1fzeladdin\x1f");
    EXPECT_EQ(attempts, 1);
    EXPECT_NE(core->sentText().find("ZEL CLIENT "), std::string::npos) << core->sentText();
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find(missing), std::string::npos) << notifier->notices[0];
    EXPECT_EQ(terminal->received, "") << "the lost job's bytes went nowhere else";
    EXPECT_EQ(currentReceiver(), 1);

    host("\x1b[5isecond\x1b[4i");
    EXPECT_EQ(attempts, 2) << "a new job tries again";
    EXPECT_EQ(notifier->notices.size(), 1u) << "told once";

    std::filesystem::create_directory(missing);
    host("\x1b[5ithird\x1b[4i\x1b\x08K1\r");
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(jobBytes(), Jobs{"third"});
}

} // namespace
