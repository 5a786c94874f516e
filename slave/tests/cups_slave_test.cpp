// The plug-in printing through libcups to a private cupsd whose raw queue
// feeds a listener in this test.
#include "platform/spooler/tests/PrivateCupsd.h"
#include "slave/tests/SlaveTestSupport.h"

using slavetest::readFile;
using zeltest::CupsSuite;

namespace {

class SlaveThroughCups : public slavetest::SlaveFixture {
protected:
    // The suite starts a default queue and a second, named one for PrinterName.
    static void SetUpTestSuite() { suite.start("zeldefault", "zelnamed"); }
    static void TearDownTestSuite() { suite.stop(); }
    void SetUp() override {
        if (!suite.skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << suite.skipReason;
        ASSERT_TRUE(suite.setupError.empty()) << suite.setupError;
        SlaveFixture::SetUp();
    }
    zel::ZelPtr<zel::slave::clsSpooler> cupsPlugin() {
        auto s = services();
        s.printer.spooler = std::make_shared<zel::platform::CupsPrintSpooler>();
        return makePlugin(std::move(s));
    }
    std::optional<std::string> received() {
        auto got = suite.listener->receiveJob(std::chrono::seconds(30));
        // EXPECT rather than ASSERT, because this helper returns a value; the callers ASSERT on
        // that value.
        EXPECT_TRUE(got) << "no job reached the printer; cupsd log:\n" << suite.cupsd->logTail();
        return got;
    }

    static inline CupsSuite suite;
};

TEST_F(SlaveThroughCups, JobOfEveryByteValueArrivesByteForByte) {
    setPrinterKeys({{"PrinterName", "zelnamed"}});
    // 16385 bytes, one past 16384, so the job crosses a block boundary.
    std::string bytes(16385, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i + 1) % 256); // a leading NUL would be dropped
    auto p = cupsPlugin();
    // The job is driven by escape-tree calls as the host would make them: index 1, then the data,
    // then 2 and 5; after that one job is awaited.
    process(*p.get(), 1);
    send(*p.get(), bytes);
    process(*p.get(), 2);
    process(*p.get(), 5);
    auto got = received();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), bytes.size());
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print 16 KB of bytes.
    EXPECT_TRUE(*got == bytes);
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(SlaveThroughCups, EmptyPrinterNameUsesTheServersDefaultQueue) {
    // The key is present with an empty value, not left out.
    setPrinterKeys({{"PrinterName", ""}});
    auto p = cupsPlugin();
    send(*p.get(), "default queue\f");
    // Here logging out, not closing, ends the job.
    p->OnLogOut();
    auto got = received();
    ASSERT_TRUE(got);
    // The trailing form feed arrives exactly as sent.
    EXPECT_EQ(*got, "default queue\f");
    EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(SlaveThroughCups, UnknownPrinterGivesANoticeNamingPrinterAndSpoolFile) {
    setPrinterKeys({{"PrinterName", "no-such-printer"}});
    auto p = cupsPlugin();
    send(*p.get(), "kept");
    // Read before OnClose, because the notice must name this file.
    std::string file = p->openSpoolFile();
    p->OnClose();
    ASSERT_EQ(notifier->notices.size(), 1u);
    EXPECT_NE(notifier->notices[0].find("\"no-such-printer\""), std::string::npos)
        << notifier->notices[0];
    EXPECT_NE(notifier->notices[0].find(file), std::string::npos) << notifier->notices[0];
    EXPECT_EQ(parent->log, notifier->notices[0] + "\r\n");
    // The failed job stays in its spool file unchanged.
    EXPECT_EQ(readFile(file), "kept");
}

} // namespace
