// The libcups spooler against a real private cupsd with a raw socket:// queue
// whose "printer" is a listener in this test.
#include "platform/spooler/PrintSpooler.h"
#include "platform/spooler/tests/PrivateCupsd.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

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
