// The libcups spooler against a real private cupsd with a raw socket:// queue
// whose "printer" is a listener in this test.
#include "PrintSpooler.h"
#include "PrivateCupsd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using zel::platform::CupsPrintSpooler;
using zeltest::CupsSuite;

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
        char tmpl[] = "/tmp/zelcupsjobXXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        folder = tmpl;
    }
    void TearDown() override {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    std::string writeInput(const std::string& bytes) {
        std::string path = folder + "/input.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static inline CupsSuite suite;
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

} // namespace
