// Rendered text pages (printer type "EMF") through libcups to a private
// cupsd: the pages are made into a PDF here and go to the default queue as
// a job of their own, told like a raw job when the queue refuses them.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "slave/tests/SlaveTestSupport.h"

using zeltest::CupsSuite;

namespace {

class RenderedThroughCups : public slavetest::SlaveFixture {
protected:
    // One private cupsd serves the whole suite with the two named queues; each test reaches it
    // through the static suite.
    static void SetUpTestSuite() { suite.start("zelpages", "zelspare"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        // A skip reason means cupsd cannot be used here, so the test is skipped; a setup error
        // means it should have run but failed to start.
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        SlaveFixture::SetUp();
        // SpoolType 1 selects rendered pages. PrinterName names the second queue, so the tests
        // show that the PDF still goes to the default queue.
        setPrinterKeys({{"SpoolType", "1"}, {"PrinterName", "zelspare"}});
    }
    zel::ZelPtr<zel::slave::clsSpooler> renderingPlugin() {
        auto s = services();
        s.printer.spooler = std::make_shared<zel::platform::CupsPrintSpooler>();
        // The real renderer replaces the recording one, so an actual PDF reaches cupsd.
        s.printer.makeRenderer = [] { return zel::slave::CreateTextPageRenderer(); };
        return makePlugin(std::move(s));
    }

    static inline CupsSuite suite;
};

TEST_F(RenderedThroughCups, PagesGoToTheDefaultQueueAsAPdf) {
    auto p = renderingPlugin();
    // The \x0c form feed splits the text into two pages.
    send(*p.get(), "INVOICE 1001\r\n\x0cpage two");
    // Closing the plug-in ends the job and sends it.
    p->OnClose();
    auto got = suite.listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << "no job reached the printer; cupsd log:\n" << suite.cupsd->logTail();
    // An rfind at position 0 checks only the prefix.
    EXPECT_EQ(got->rfind("%PDF", 0), 0u);
    // The streamed message is evaluated only when the check fails, that is, only when there is a
    // notice, so front() is not called on an empty list.
    EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
}

TEST_F(RenderedThroughCups, PagesTheQueueRefusesAreToldLikeARawJob) {
    std::string error;
    // The default queue stops accepting jobs, so the PDF job is refused.
    ASSERT_TRUE(suite.cupsd->acceptJobs("zelpages", false, &error)) << error;
    auto p = renderingPlugin();
    send(*p.get(), "refused pages");
    // Read before OnClose, because the notice must name the file the job is kept in.
    std::string file = p->openSpoolFile();
    p->OnClose();
    // Accepting is turned back on before the notice checks, so a failure there does not leave the
    // shared queue refusing jobs in later tests.
    EXPECT_TRUE(suite.cupsd->acceptJobs("zelpages", true, &error)) << error;
    ASSERT_EQ(notifier->notices.size(), 1u) << "the refusal was not told";
    const std::string& n = notifier->notices[0];
    EXPECT_NE(n.find("could not be printed on \"zelpages\""), std::string::npos) << n;
    EXPECT_NE(n.find("not accepting jobs"), std::string::npos) << n;
    EXPECT_NE(n.find("The job is kept in " + file), std::string::npos) << n;
    // The same notice also goes to the host's log, ended by CRLF.
    EXPECT_EQ(parent->log, n + "\r\n");
}

} // namespace
