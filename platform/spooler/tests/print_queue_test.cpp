// The print queue's worker: jobs printed one at a time in order on a thread
// of their own, outcomes delivered on the owner's thread, and the stop at
// the program's end.
#include "platform/spooler/PrintQueue.h"
#include "testsupport/GatedSpooler.h"
#include "testsupport/ManualPoster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using zel::platform::PrintQueue;
using zel::platform::SpoolResult;
using zeltest::GatedSpooler;
using zeltest::ManualPoster;

namespace {

// The print service behind the gate: it answers at once; every printer but
// "attic" exists, and "office" is the default.
class AnsweringSpooler : public zel::platform::PrintSpooler {
public:
    SpoolResult printRawFile(const std::string& printer, const std::string&,
                             const std::string&) override {
        return answer(printer);
    }
    SpoolResult printPdfFile(const std::string& printer, const std::string&,
                             const std::string&) override {
        return answer(printer);
    }
    std::string defaultPrinterName() override { return "office"; }
    zel::platform::PrinterList listPrinters() override {
        zel::platform::PrinterList l;
        l.ok = true;
        l.printers = {"office", "lab"};
        l.defaultPrinter = "office";
        return l;
    }

private:
    static SpoolResult answer(const std::string& printer) {
        SpoolResult r;
        r.ok = printer != "attic";
        r.printer = printer.empty() ? "office" : printer;
        r.error = r.ok ? "" : "no such printer";
        return r;
    }
};

PrintQueue::Job job(const std::string& printer, const std::string& path,
                    PrintQueue::Format f = PrintQueue::Format::Raw) {
    PrintQueue::Job j;
    j.printer = printer;
    j.path = path;
    j.jobName = path;
    j.format = f;
    j.bound = 1500ms;
    return j;
}

struct Outcome {
    std::string path, printer, error;
    bool ok;
    std::thread::id thread;
};

class PrintQueueTest : public testing::Test {
protected:
    PrintQueue::Done record() {
        return [this](const PrintQueue::Job& j, const SpoolResult& r) {
            outcomes.push_back({j.path, r.printer, r.error, r.ok, std::this_thread::get_id()});
        };
    }
    // An abandoned worker has ended once it has let go of the spooler, which
    // then only this test and the queue hold: whatever it posts is posted by
    // then. Polled, since nothing tells when a thread ends.
    bool abandonedWorkerEnded() {
        for (int i = 0; i < 5000 && spooler.use_count() > 2; ++i)
            std::this_thread::sleep_for(1ms);
        return spooler.use_count() == 2;
    }

    std::shared_ptr<GatedSpooler> spooler =
        std::make_shared<GatedSpooler>(std::make_shared<AnsweringSpooler>());
    ManualPoster loop;
    std::vector<Outcome> outcomes;
};

TEST_F(PrintQueueTest, JobsWaitOnTheWorkerOneAtATimeInOrder) {
    PrintQueue q(spooler, loop.poster());
    q.submit(job("lab", "a"), record());
    q.submit(job("", "b", PrintQueue::Format::Pdf), record());
    q.submit(job("attic", "c"), record());
    // submit() has returned although the first job is held by the spooler.
    ASSERT_TRUE(spooler->holding());
    EXPECT_EQ(spooler->started(), std::vector<std::string>{"a"});
    EXPECT_EQ(q.pending(), 3u);
    EXPECT_EQ(spooler->lastBound(), 1500ms) << "the job's bound reaches the spooler";

    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(loop.waitFor(3));
    EXPECT_EQ(spooler->started(), (std::vector<std::string>{"a", "pdf:b", "c"}));
    auto threads = spooler->threads();
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[2]) << "one worker";

    EXPECT_TRUE(outcomes.empty()) << "outcomes wait for the owner's thread";
    loop.runPosted();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].path, "a");
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(outcomes[1].printer, "office") << "the default printer is named";
    EXPECT_EQ(outcomes[2].path, "c");
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_EQ(outcomes[2].error, "no such printer");
    for (const auto& o : outcomes)
        EXPECT_EQ(o.thread, std::this_thread::get_id());
    EXPECT_EQ(q.pending(), 0u);
}

// The program's end: stop() does not wait for the job under way, which a
// silent print service may hold for its whole bound. Its request is
// abandoned, and it comes back first with the jobs never started; nothing
// more is told of it. The queue can be used again.
TEST_F(PrintQueueTest, StopAbandonsTheJobUnderWayAndHandsItBackWithTheRest) {
    PrintQueue q(spooler, loop.poster());
    q.submit(job("lab", "a"), record());
    q.submit(job("lab", "b"), record());
    q.submit(job("lab", "c"), record());
    ASSERT_TRUE(spooler->holding());
    // On the real clock on purpose: the call itself must come back while the
    // print service still holds the job.
    const auto t0 = std::chrono::steady_clock::now();
    PrintQueue::Left stopped = q.stop(); // nothing releases the job but abandon()
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "stop() waited for the job";
    EXPECT_EQ(spooler->abandonedCount(), 1);
    EXPECT_FALSE(stopped.unanswered) << "its document had not gone to the service";
    const std::vector<PrintQueue::Job>& left = stopped.notHandedOver;
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].path, "a") << "the job under way first";
    EXPECT_EQ(left[1].path, "b");
    EXPECT_EQ(left[2].path, "c");
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(spooler->started(), std::vector<std::string>{"a"});
    ASSERT_TRUE(abandonedWorkerEnded()) << "the abandoned worker ends by itself";
    loop.runPosted();
    EXPECT_TRUE(outcomes.empty()) << "an abandoned job is never told";
    EXPECT_EQ(loop.waiting(), 0u);

    q.submit(job("lab", "d"), record());
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(loop.waitFor(1));
    loop.runPosted();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].path, "d");
}

// What finished before the stop is still told by it.
TEST_F(PrintQueueTest, StopDeliversWhatFinishedBeforeIt) {
    PrintQueue q(spooler, loop.poster());
    q.submit(job("lab", "a"), record());
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(loop.waitFor(1));
    const PrintQueue::Left left = q.stop();
    EXPECT_TRUE(left.notHandedOver.empty());
    EXPECT_FALSE(left.unanswered);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].path, "a");
    EXPECT_EQ(spooler->abandonedCount(), 0) << "nothing was under way";
}

// A queue that goes while the print service holds its request does not
// wait for it either.
TEST_F(PrintQueueTest, AQueueGoingWithARequestUnderWayDoesNotWaitForIt) {
    auto q = std::make_unique<PrintQueue>(spooler, loop.poster());
    q->submit(job("lab", "a"), record());
    ASSERT_TRUE(spooler->holding());
    const auto t0 = std::chrono::steady_clock::now(); // the real clock, as above
    q.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(spooler->abandonedCount(), 1);
}

// Questions wait their turn behind the jobs on the same worker, and their
// answers come on the owner's thread.
TEST_F(PrintQueueTest, QuestionsAreAskedOnTheWorkerInTurnWithTheJobs) {
    PrintQueue q(spooler, loop.poster());
    q.submit(job("lab", "a"), record());
    std::vector<std::string> answers;
    std::thread::id answeredOn;
    q.listPrinters(700ms, [&](const zel::platform::PrinterList& l) {
        answers = l.printers;
        answers.push_back("default " + l.defaultPrinter);
        answeredOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(spooler->holding());
    EXPECT_EQ(spooler->started(), std::vector<std::string>{"a"}) << "the question waits";
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(loop.waitFor(2));
    EXPECT_EQ(spooler->started(), (std::vector<std::string>{"a", "list"}));
    EXPECT_EQ(spooler->lastBound(), 700ms) << "the question's bound reaches the spooler";
    auto threads = spooler->threads();
    EXPECT_EQ(threads[0], threads[1]) << "one worker";
    EXPECT_TRUE(answers.empty());
    loop.runPosted();
    EXPECT_EQ(answers, (std::vector<std::string>{"office", "lab", "default office"}));
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    ASSERT_EQ(outcomes.size(), 1u) << "the job was told first";
}

// A question's wait starts when the worker takes it up: the asker hears it
// then, not when it asked. A question given up before its turn is never
// asked; one given up while it is asked is abandoned, and the requests
// behind it go on at once. Neither is answered.
TEST_F(PrintQueueTest, QuestionsAreTakenUpInTurnAndGivenUpQuestionsHoldUpNothing) {
    PrintQueue q(spooler, loop.poster());
    std::vector<std::string> heard;
    auto ask = [&](const std::string& name) {
        return q.listPrinters(
            1s,
            [&heard, name](const zel::platform::PrinterList&) {
                heard.push_back(name + " answered");
            },
            [&heard, name] { heard.push_back(name + " taken up"); });
    };
    q.submit(job("lab", "a"), record());
    const PrintQueue::Ticket early = ask("early");
    const PrintQueue::Ticket late = ask("late");
    q.submit(job("lab", "b"), record());
    ASSERT_TRUE(spooler->holding());
    loop.runPosted();
    EXPECT_TRUE(heard.empty()) << "nothing is taken up behind the job";

    q.giveUp(early); // before its turn: never asked
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(spooler->waitEntered(2));
    ASSERT_TRUE(loop.waitFor(2));
    loop.runPosted();
    EXPECT_EQ(heard, std::vector<std::string>{"late taken up"});
    EXPECT_EQ(spooler->started(), (std::vector<std::string>{"a", "list"}));

    q.giveUp(late); // while it is asked: abandoned, and b goes on
    EXPECT_EQ(spooler->abandonedCount(), 1);
    ASSERT_TRUE(spooler->waitEntered(3)) << "the job behind it waits for nothing";
    EXPECT_EQ(spooler->started(), (std::vector<std::string>{"a", "list", "b"}));
    ASSERT_TRUE(spooler->release());
    ASSERT_TRUE(loop.waitFor(1));
    loop.runPosted();
    EXPECT_EQ(heard, std::vector<std::string>{"late taken up"}) << "no answer for either";
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].path, "b");
    EXPECT_TRUE(outcomes[1].ok);
    q.giveUp(late); // over: changes nothing
    q.giveUp(12345);
    EXPECT_EQ(spooler->abandonedCount(), 1);
}

TEST_F(PrintQueueTest, QuestionsWithoutASpoolerAreAnsweredThatThereIsNoService) {
    auto q = PrintQueue::immediate(nullptr);
    std::string error = "not answered";
    q->findPrinter(1s, "lab", 210, 297,
                   [&](const zel::platform::PrinterSetup& s) { error = s.error; });
    EXPECT_EQ(error, "no print service is available");
}

TEST_F(PrintQueueTest, PostsThatOutliveTheQueueDoNothing) {
    {
        PrintQueue q(spooler, loop.poster());
        q.submit(job("lab", "a"), record());
        ASSERT_TRUE(spooler->release());
        ASSERT_TRUE(loop.waitFor(1));
    }
    loop.runPosted();
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(PrintQueueTest, ImmediateQueuePrintsInsideSubmit) {
    spooler->throwOnce();
    auto q = PrintQueue::immediate(spooler);
    q->submit(job("lab", "a"), record());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].error, "the spooler broke") << "no exception leaves the queue";
    EXPECT_EQ(outcomes[0].thread, std::this_thread::get_id());
}

// The bound a user writes as whole seconds: 1 to a day, blanks around the
// number allowed (mended: a blank after it gave the default); anything else
// is the default of 30 s.
TEST(PrintBound, WholeSecondsOrTheDefault) {
    const struct {
        const char* text;
        std::chrono::milliseconds bound;
    } rows[] = {
        {"12", 12s},
        {"12 ", 12s},
        {"30 ", 30s},
        {" 12\t", 12s},
        {"+12", 12s},
        {"1", 1s},
        {"86400", 86400s},
        {"", 30s},
        {" ", 30s},
        {"0", 30s},
        {"-5", 30s},
        {"86401", 30s},
        {"12s", 30s},
        {"1 2", 30s},
        {"1.5", 30s},
        {"+-5", 30s},
        {"99999999999999999999", 30s},
    };
    for (const auto& row : rows)
        EXPECT_EQ(zel::platform::boundFromSeconds(row.text), row.bound) << '"' << row.text << '"';
}

// The printers the worker answers with are those the print service could
// itself have named: 1 to 127 bytes of UTF-8 without blanks, control
// characters, "/" or "#". Any other name, which a printer dialog would
// show and term.ini would be given, is left out, and so is a default named
// otherwise.
TEST(PrinterNames, OnlyNamesThePrintServiceCouldGiveAreListed) {
    const struct {
        std::string name;
        bool kept;
    } rows[] = {
        {"Laser", true},
        {"Office-2_b.c@x", true},
        {std::string(127, 'p'), true},
        {"B\xc3\xbcro", true},  // UTF-8
        {"\xe2\x82\xac", true}, // the euro sign
        {"", false},
        {std::string(128, 'p'), false},
        {"Office\n[Drives]\nC=/\n[Prof]\nIP=10.9.9.9", false},
        {"Office\r", false},
        {std::string("Off\0ice", 7), false},
        {"Off\tice", false},
        {"Off ice", false},
        {"Office\x7f", false},
        {"Office\xc2\x85", false}, // a C1 control (NEL)
        {"Laser/draft", false},
        {"Laser#2", false},
        {"B\xfcro", false},      // Latin-1, not UTF-8
        {"\xc0\xaf", false},     // an overlong "/"
        {"\xed\xa0\x80", false}, // a surrogate
        {"\xe2\x82", false},     // cut short
    };
    for (const auto& row : rows)
        EXPECT_EQ(zel::platform::isPrinterName(row.name), row.kept) << '"' << row.name << '"';

    // As the worker answers a printer dialog.
    const std::vector<std::string> listed = {"Office\n[Drives]\nC=/", "Laser", "Laser#2", "Lab"};
    for (const auto& [def, kept] :
         std::vector<std::pair<std::string, std::string>>{{"Office\n[Drives]\nC=/", ""},
                                                          {"Laser", "Laser"},
                                                          {"Laser/draft", "Laser/draft"},
                                                          {"Laser/dr\naft", ""},
                                                          {"Laser#2", ""}}) {
        auto queue = PrintQueue::immediate(
            std::make_shared<zel::platform::FilePrintSpooler>("/nonexistent", listed, def));
        zel::platform::PrinterList l;
        queue->listPrinters(1s, [&](const zel::platform::PrinterList& answer) { l = answer; });
        EXPECT_TRUE(l.ok);
        EXPECT_EQ(l.printers, (std::vector<std::string>{"Laser", "Lab"}));
        EXPECT_EQ(l.defaultPrinter, kept) << def;
    }
}

} // namespace
