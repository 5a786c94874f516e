// The libcups spooler against a real private cupsd with a raw socket:// queue
// whose "printer" is a listener in this test.
#include "platform/spooler/PrintQueue.h"
#include "platform/spooler/PrintSpooler.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/ManualPoster.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zel::platform::CupsPrintSpooler;
using zeltest::CupsSuite;
using namespace std::chrono_literals;

namespace {

// One cupsd for the whole suite: libcups reads its server and configuration
// folder once per thread, so the client environment is set before first use.
class CupsContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite.start("zelraw", "zelother"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        ASSERT_TRUE(temp.made());
        folder = temp.path();
    }
    std::string writeInput(const std::string& bytes) {
        std::string path = folder + "/input.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static inline CupsSuite suite;
    zeltest::TempFolder temp{"zelcupsjob", "/tmp"};
    std::string folder;
};

std::string everyByteValue(size_t length) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>(i % 256);
    return s;
}

TEST_F(CupsContract, RawJobArrivesByteForByte) {
    // One byte past a whole block: the tail block must not be lost or padded.
    std::string bytes = everyByteValue(16385);
    CupsPrintSpooler spooler;
    auto r = spooler.printRawFile("zelraw", writeInput(bytes), "prnQ1.tmp");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_GT(r.jobId, 0);
    auto got = suite.listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << "no job reached the printer; cupsd log:\n" << suite.cupsd->logTail();
    ASSERT_EQ(got->size(), bytes.size());
    EXPECT_TRUE(*got == bytes);
}

TEST_F(CupsContract, EmptyPrinterNameUsesTheServersDefaultQueue) {
    CupsPrintSpooler spooler;
    EXPECT_EQ(spooler.defaultPrinterName(), "zelraw");
    auto r = spooler.printRawFile("", writeInput("to the default\f"), "prnQ2.tmp");
    ASSERT_TRUE(r.ok) << r.error;
    auto got = suite.listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << suite.cupsd->logTail();
    EXPECT_EQ(*got, "to the default\f");
}

TEST_F(CupsContract, UnknownPrinterIsRefusedWithAReason) {
    CupsPrintSpooler spooler;
    auto r = spooler.printRawFile("no-such-queue", writeInput("lost?"), "prnQ3.tmp");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(CupsContract, QueueThatRejectsJobsRefusesThemWithItsReason) {
    std::string error;
    ASSERT_TRUE(suite.cupsd->acceptJobs("zelother", false, &error)) << error;
    CupsPrintSpooler spooler;
    auto r = spooler.printRawFile("zelother", writeInput("refused"), "prnQ4.tmp");
    ASSERT_TRUE(suite.cupsd->acceptJobs("zelother", true, &error)) << error;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printer, "zelother");
    EXPECT_NE(r.error.find("not accepting jobs"), std::string::npos) << r.error;
    EXPECT_NE(r.error.back(), '.') << "a clause, which the notice ends: " << r.error;
}

// The printers for a printer dialog: the queues and the default.
TEST_F(CupsContract, ListsTheQueuesAndTheDefault) {
    CupsPrintSpooler spooler;
    auto list = spooler.listPrinters();
    ASSERT_TRUE(list.ok) << list.error;
    std::sort(list.printers.begin(), list.printers.end());
    EXPECT_EQ(list.printers, (std::vector<std::string>{"zelother", "zelraw"}));
    EXPECT_EQ(list.defaultPrinter, "zelraw");
}

// A printer for a form: the default when none is named, one that does not
// exist refused by name, and a raw queue, which names no margins, with none.
TEST_F(CupsContract, PrinterSetupNamesThePrinterOrSaysWhyNot) {
    CupsPrintSpooler spooler;
    auto byDefault = spooler.printerSetup("", 215.9, 279.4);
    ASSERT_TRUE(byDefault.ok) << byDefault.error;
    EXPECT_EQ(byDefault.printer, "zelraw");
    EXPECT_EQ(byDefault.leftMm + byDefault.topMm + byDefault.rightMm + byDefault.bottomMm, 0);
    auto missing = spooler.printerSetup("zel-no-such-queue", 215.9, 279.4);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "there is no printer named zel-no-such-queue");
}

// A queue with a PPD: its margins for each of its papers (either way
// round), as the PPD's imageable area gives them. Letter's area is 18 36
// 576 774 points, A4's 12 24 583 818.
TEST_F(CupsContract, PrinterSetupGivesThePrintersMarginsForThePaper) {
    const std::string ppd = folder + "/zelmargins.ppd";
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n"
                          "*FormatVersion: \"4.3\"\n"
                          "*FileVersion: \"1.0\"\n"
                          "*LanguageVersion: English\n"
                          "*LanguageEncoding: ISOLatin1\n"
                          "*PCFileName: \"ZELMARG.PPD\"\n"
                          "*Manufacturer: \"Corvane\"\n"
                          "*Product: \"(Margins)\"\n"
                          "*ModelName: \"Corvane Margins\"\n"
                          "*ShortNickName: \"Corvane Margins\"\n"
                          "*NickName: \"Corvane Margins\"\n"
                          "*PSVersion: \"(3010.000) 0\"\n"
                          "*LanguageLevel: \"3\"\n"
                          "*ColorDevice: False\n"
                          "*DefaultColorSpace: Gray\n"
                          "*FileSystem: False\n"
                          "*Throughput: \"1\"\n"
                          "*LandscapeOrientation: Plus90\n"
                          "*TTRasterizer: Type42\n"
                          "*OpenUI *PageSize: PickOne\n"
                          "*OrderDependency: 10 AnySetup *PageSize\n"
                          "*DefaultPageSize: Letter\n"
                          "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
                          "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
                          "*CloseUI: *PageSize\n"
                          "*OpenUI *PageRegion: PickOne\n"
                          "*OrderDependency: 10 AnySetup *PageRegion\n"
                          "*DefaultPageRegion: Letter\n"
                          "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
                          "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
                          "*CloseUI: *PageRegion\n"
                          "*DefaultImageableArea: Letter\n"
                          "*ImageableArea Letter/US Letter: \"18 36 576 774\"\n"
                          "*ImageableArea A4/A4: \"12 24 583 818\"\n"
                          "*DefaultPaperDimension: Letter\n"
                          "*PaperDimension Letter/US Letter: \"612 792\"\n"
                          "*PaperDimension A4/A4: \"595 842\"\n"
                          "*DefaultFont: Courier\n"
                          "*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
    std::string error;
    ASSERT_TRUE(suite.cupsd->addPpdQueue("zelmargins", suite.listener->uri(), ppd, &error))
        << error;
    CupsPrintSpooler spooler;
    const double pt = 25.4 / 72;
    struct Row {
        const char* paper;
        double w, h, left, top, right, bottom;
    } rows[] = {
        {"letter", 215.9, 279.4, 18 * pt, 18 * pt, 36 * pt, 36 * pt},
        {"letter across", 279.4, 215.9, 18 * pt, 18 * pt, 36 * pt, 36 * pt},
        {"A4", 210, 297, 12 * pt, 24 * pt, 12 * pt, 24 * pt},
        {"a paper it does not have", 100, 100, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.paper);
        auto s = spooler.printerSetup("zelmargins", r.w, r.h);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.printer, "zelmargins");
        EXPECT_NEAR(s.leftMm, r.left, 0.02);
        EXPECT_NEAR(s.topMm, r.top, 0.02);
        EXPECT_NEAR(s.rightMm, r.right, 0.02);
        EXPECT_NEAR(s.bottomMm, r.bottom, 0.02);
    }
}

// A print server that accepts connections and never answers: the job is
// given up once the bound has passed, with a reason that says so.
// (libcups' own job calls open connections of their own and wait a
// minute or more at each of several steps.)
TEST(CupsSilentServer, JobIsGivenUpAtTheBoundWithTheReason) {
    zeltest::StallingServer silent;
    ASSERT_GT(silent.port(), 0);
    zeltest::TempFolder temp("zelcupssilent", "/tmp");
    ASSERT_TRUE(temp.made());
    const std::string folder = temp.path();
    std::ofstream(folder + "/job.bin") << "never printed";

    zel::platform::SpoolResult r;
    double took = 0;
    // libcups keeps its server setting per thread: one of its own here.
    std::thread([&] {
        CupsPrintSpooler spooler(silent.server());
        spooler.setBound(1s);
        auto t0 = std::chrono::steady_clock::now();
        r = spooler.printRawFile("zelq", folder + "/job.bin", "prnS1.tmp");
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }).join();
    fs::remove_all(folder);

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.printer, "zelq");
    EXPECT_NE(r.error.find("did not answer within 1 s"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(silent.server().substr(0, 9)), std::string::npos) << r.error;
    EXPECT_GE(silent.accepted(), 1);
    // A bound, not a speed: a wait of libcups' own would take minutes.
    EXPECT_LT(took, 20.0);
}

} // namespace

namespace {

// Each question to a silent print server is given up at the bound, as a
// whole, with the reason; none says there is no printer.
TEST(CupsSilentServer, QuestionsAreGivenUpAtTheBoundWithTheReason) {
    zeltest::StallingServer silent;
    ASSERT_GT(silent.port(), 0);
    zel::platform::PrinterList list;
    zel::platform::PrinterSetup byDefault, named;
    double took = 0;
    std::thread([&] {
        CupsPrintSpooler spooler(silent.server());
        spooler.setBound(1s);
        auto t0 = std::chrono::steady_clock::now();
        list = spooler.listPrinters();
        byDefault = spooler.printerSetup("", 215.9, 279.4);
        named = spooler.printerSetup("zelq", 215.9, 279.4);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }).join();
    const std::string reason =
        "the print service at " + silent.server() + " did not answer within 1 s";
    EXPECT_FALSE(list.ok);
    EXPECT_EQ(list.error, reason);
    EXPECT_FALSE(byDefault.ok);
    EXPECT_EQ(byDefault.error, reason);
    EXPECT_FALSE(named.ok);
    EXPECT_EQ(named.error, reason);
    EXPECT_LT(took, 10.0) << "three questions, each bounded as a whole";
}

// The program's end: a job that a silent print server holds is given up at
// once from another thread, whatever its bound.
TEST(CupsSilentServer, AnAbandonedJobEndsAtOnce) {
    zeltest::StallingServer silent;
    ASSERT_GT(silent.port(), 0);
    zeltest::TempFolder temp("zelcupsabandon", "/tmp");
    ASSERT_TRUE(temp.made());
    std::ofstream(temp.path() + "/job.bin") << "never printed";
    CupsPrintSpooler spooler(silent.server());
    spooler.setBound(60s);
    zel::platform::SpoolResult r;
    std::chrono::steady_clock::time_point ended;
    std::thread worker([&] {
        r = spooler.printRawFile("zelq", temp.path() + "/job.bin", "prnS2.tmp");
        ended = std::chrono::steady_clock::now();
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (silent.accepted() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(silent.accepted(), 1);
    std::this_thread::sleep_for(100ms); // the request is sent and waits
    const auto abandoned = std::chrono::steady_clock::now();
    spooler.abandon();
    worker.join();
    EXPECT_LT(std::chrono::duration<double>(ended - abandoned).count(), 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the request to the print service was given up");
    EXPECT_EQ(silent.accepted(), 1) << "no second connection, not even to cancel the job";
}

} // namespace

namespace {

// A print service that closes the connection half-way through its answer:
// every request, job or question, says so, as the other print notices say
// what happened.
TEST(CupsClosingServer, EachRequestSaysThePrintServiceClosedTheConnection) {
    zeltest::HalfAnswerServer closing;
    ASSERT_GT(closing.port(), 0);
    zeltest::TempFolder temp("zelcupsclosing", "/tmp");
    ASSERT_TRUE(temp.made());
    const std::string job = temp.path() + "/job.bin";
    std::ofstream(job) << "never printed";
    struct Asked {
        const char* what;
        std::string error;
    } asked[] = {{"raw job", {}},
                 {"document", {}},
                 {"printers", {}},
                 {"printer setup", {}},
                 {"raw job on the default printer", {}},
                 {"document on the default printer", {}},
                 {"setup of the default printer", {}}};
    // No default of the user's own: the default printer is asked of the
    // service.
    zeltest::CupsClientEnvironment env(closing.server());
    // libcups keeps its server setting per thread: one of its own here.
    std::thread([&] {
        CupsPrintSpooler spooler(closing.server());
        spooler.setBound(10s);
        asked[0].error = spooler.printRawFile("zelq", job, "prnC1.tmp").error;
        asked[1].error = spooler.printPdfFile("zelq", job, "prnC2.tmp").error;
        asked[2].error = spooler.listPrinters().error;
        asked[3].error = spooler.printerSetup("zelq", 215.9, 279.4).error;
        asked[4].error = spooler.printRawFile("", job, "prnC3.tmp").error;
        asked[5].error = spooler.printPdfFile("", job, "prnC4.tmp").error;
        asked[6].error = spooler.printerSetup("", 215.9, 279.4).error;
    }).join();
    for (const Asked& a : asked)
        EXPECT_EQ(a.error, "the print service at " + closing.server() + " closed the connection")
            << a.what;
    EXPECT_GE(closing.answered(), 7);
}

} // namespace

namespace {

// The print service through libcups, telling the test when a job's
// document has gone whole, after telling whoever prints.
class SentWatch : public zel::platform::PrintSpooler {
public:
    explicit SentWatch(std::shared_ptr<PrintSpooler> inner) : inner_(std::move(inner)) {}
    zel::platform::SpoolResult printRawFile(const std::string& printer, const std::string& path,
                                            const std::string& name) override {
        return inner_->printRawFile(printer, path, name);
    }
    zel::platform::SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                                            const std::string& name) override {
        return inner_->printPdfFile(printer, path, name);
    }
    zel::platform::SpoolResult sendRawFile(const std::string& printer, const std::string& path,
                                           const std::string& name,
                                           const SentWhole& sent) override {
        return inner_->sendRawFile(printer, path, name, [this, &sent] {
            if (sent)
                sent();
            std::lock_guard<std::mutex> lock(mutex_);
            ++sent_;
            cv_.notify_all();
        });
    }
    std::string defaultPrinterName() override { return inner_->defaultPrinterName(); }
    void setBound(std::chrono::milliseconds bound) override { inner_->setBound(bound); }
    void abandon() override { inner_->abandon(); }
    // A document has gone whole (waiting at most 20 s for it).
    bool waitSent() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 20s, [this] { return sent_ > 0; });
    }

private:
    std::shared_ptr<PrintSpooler> inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int sent_ = 0;
};

// The program's end while the print service has a job's whole document and
// has not answered for it: the end waits a short bound for the answer (the
// call returns as soon as it comes). Held past the bound, the job is one
// the service has and may still print, not one never handed over; answered
// within it, the job's outcome is delivered as any other's.
TEST(CupsHeldAnswer, TheEndWaitsBrieflyForTheAnswerToAWholeDocument) {
    const struct {
        const char* what;
        std::optional<std::chrono::milliseconds> answerAfter;
        std::chrono::milliseconds endBound;
        bool answered;
    } rows[] = {
        {"the answer is held", std::nullopt, 100ms, false},
        {"the answer comes a moment later", 300ms, 60s, true},
    };
    zeltest::TempFolder temp("zelcupsheld", "/tmp");
    ASSERT_TRUE(temp.made());
    const std::string file = temp.path() + "/job.bin";
    std::ofstream(file) << std::string(40000, 'x'); // three blocks
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        zeltest::DocumentHoldingServer peer(row.answerAfter);
        ASSERT_GT(peer.port(), 0);
        auto spooler =
            std::make_shared<SentWatch>(std::make_shared<CupsPrintSpooler>(peer.server()));
        zeltest::ManualPoster loop;
        zel::platform::PrintQueue queue(spooler, loop.poster());
        zel::platform::PrintQueue::Job job;
        job.printer = "zelq";
        job.path = file;
        job.jobName = "prnH1.tmp";
        job.bound = 60s; // the job's own bound never ends the wait here
        std::vector<zel::platform::SpoolResult> outcomes;
        queue.submit(job, [&](const auto&, const auto& r) { outcomes.push_back(r); });
        ASSERT_TRUE(spooler->waitSent());
        ASSERT_TRUE(peer.waitForDocuments(1)) << "the service has the whole document";

        const zel::platform::PrintQueue::Left left = queue.stop(row.endBound);
        EXPECT_EQ(peer.documents(), 1);
        EXPECT_TRUE(left.notHandedOver.empty()) << "the service has the document";
        if (row.answered) {
            EXPECT_FALSE(left.unanswered);
            ASSERT_EQ(outcomes.size(), 1u) << "its outcome is delivered by the end";
            EXPECT_TRUE(outcomes[0].ok) << outcomes[0].error;
        } else {
            ASSERT_TRUE(left.unanswered);
            EXPECT_EQ(left.unanswered->path, file);
            EXPECT_TRUE(outcomes.empty());
        }
    }
}

} // namespace
