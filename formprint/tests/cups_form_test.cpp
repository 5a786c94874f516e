// A printed form through the real printer layer and libcups to a private
// cupsd whose raw queues feed a listener in this test.
#include "formprint/tests/FormTestSupport.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/WaitUntil.h"

#include <filesystem>

using zeltest::CupsSuite;

namespace {

const std::string kPrint = "\x1f"
                           "FCPRT\x1f";
const std::string kOff = "\x1f"
                         "FCOFF\x1f";

class FormThroughCups : public formtest::FormFixture {
protected:
    static void SetUpTestSuite() { suite.start("zelformdefault", "zelformnamed"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        FormFixture::SetUp();
    }
    zel::ZelPtr<zel::formprint::clsFormSpool> cupsPlugin() {
        auto s = services();
        s.openPrinter = zel::formprint::openSystemPrinter;
        s.queue = zel::platform::PrintQueue::immediate(
            std::make_shared<zel::platform::CupsPrintSpooler>());
        auto p = zel::makeObject<zel::formprint::clsFormSpool>(s);
        zel::IClientParent* ip = parent.get();
        p->SetClientParent(&ip);
        return p;
    }
    void job(zel::formprint::clsFormSpool& p, const std::string& bytes) {
        int32_t result = 0;
        p.EscTreeProcess(3, nullptr, &result);
        for (char c : bytes)
            p.ReceiveData(uint8_t(c));
        p.EscTreeProcess(2, nullptr, &result);
    }

    static inline CupsSuite suite;
};

const std::string kForm =
    formtest::records({"TEXT|in:1|in:1|||||Form for the default queue", "BOX|in:1|in:2|in:3|in:1"});

TEST_F(FormThroughCups, PrintedFormReachesTheDefaultQueueAsOneJob) {
    auto p = cupsPlugin();
    job(*p.get(), kForm);
    // Drawn off this thread; handed to the print service once drawn.
    ASSERT_TRUE(zeltest::waitUntil([&] { return p->output().idle(); }, 30000));
    auto got = suite.listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << "no job reached the printer; cupsd log:\n" << suite.cupsd->logTail();
    EXPECT_EQ(got->rfind("%PDF-", 0), 0u) << "the form's pages as one PDF";
    EXPECT_NE(got->find("%%EOF"), std::string::npos);
    EXPECT_TRUE(notifier->notices.empty()) << notifier->notices.front();
    EXPECT_FALSE(suite.listener->receiveJob(std::chrono::seconds(2))) << "one job only";
    // The printed PDF is not left behind; the spool file stays until close.
    EXPECT_EQ(tempFiles("zel").size(), 1u);
    p->DestroyClass();
}

TEST_F(FormThroughCups, NoSuchPrinterGivesTheNoticeAndKeepsTheSpoolFile) {
    auto p = cupsPlugin();
    p->module().setCurrentPrinter("zel-no-such-queue");
    job(*p.get(), kForm);
    const std::string file = p->spoolFile();
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("zel-no-such-queue"), std::string::npos)
        << notifier->notices[0];
    EXPECT_NE(notifier->notices[0].find(file), std::string::npos) << notifier->notices[0];
    EXPECT_EQ(parent->log, notifier->notices[0] + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(suite.listener->receiveJob(std::chrono::seconds(2)));
    p->DestroyClass();
}

// A closed queue's reason is the print service's own sentence: the notice
// around it ends it once.
TEST_F(FormThroughCups, AClosedQueueIsToldInWholeSentences) {
    std::string error;
    ASSERT_TRUE(suite.cupsd->acceptJobs("zelformnamed", false, &error)) << error;
    auto p = cupsPlugin();
    p->module().setCurrentPrinter("zelformnamed");
    job(*p.get(), kForm);
    // Drawn off this thread; handed to the print service once drawn.
    ASSERT_TRUE(zeltest::waitUntil([&] { return p->output().idle(); }, 30000));
    EXPECT_TRUE(suite.cupsd->acceptJobs("zelformnamed", true, &error)) << error;
    ASSERT_EQ(notifier->notices.size(), 1u);
    const std::string& n = notifier->notices[0];
    EXPECT_NE(n.find("not accepting jobs. The printed pages are kept in "), std::string::npos) << n;
    EXPECT_EQ(n.find(".."), std::string::npos) << n;
    p->DestroyClass();
}

} // namespace
