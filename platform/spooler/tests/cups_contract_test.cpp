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
using zeltest::CupsClientEnvironment;
using zeltest::PrinterListener;
using zeltest::PrivateCupsd;

namespace {

// One cupsd for the whole suite: libcups reads its server and configuration
// folder once per thread, so the client environment is set before first use.
class CupsContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipReason = PrivateCupsd::unavailableReason();
        if (!skipReason.empty())
            return;
        cupsd = std::make_unique<PrivateCupsd>();
        listener = std::make_unique<PrinterListener>();
        std::string error;
        if (!cupsd->start(&error) || !cupsd->addRawQueue("zelraw", listener->uri(), true, &error) ||
            !cupsd->addRawQueue("zelother", listener->uri(), false, &error)) {
            setupError = error;
            return;
        }
        env = std::make_unique<CupsClientEnvironment>(cupsd->server());
    }
    static void TearDownTestSuite() {
        env.reset();
        cupsd.reset();
        listener.reset();
    }
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << "cupsd contract tests skipped: " << skipReason;
        ASSERT_TRUE(setupError.empty()) << setupError;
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

    static inline std::string skipReason, setupError;
    static inline std::unique_ptr<PrivateCupsd> cupsd;
    static inline std::unique_ptr<PrinterListener> listener;
    static inline std::unique_ptr<CupsClientEnvironment> env;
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
    auto got = listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << "no job reached the printer; cupsd log:\n" << cupsd->logTail();
    ASSERT_EQ(got->size(), bytes.size());
    EXPECT_TRUE(*got == bytes);
}

TEST_F(CupsContract, EmptyPrinterNameUsesTheServersDefaultQueue) {
    CupsPrintSpooler spooler;
    EXPECT_EQ(spooler.defaultPrinterName(), "zelraw");
    auto r = spooler.printRawFile("", writeInput("to the default\f"), "prnQ2.tmp");
    ASSERT_TRUE(r.ok) << r.error;
    auto got = listener->receiveJob(std::chrono::seconds(30));
    ASSERT_TRUE(got) << cupsd->logTail();
    EXPECT_EQ(*got, "to the default\f");
}

TEST_F(CupsContract, UnknownPrinterIsRefusedWithAReason) {
    CupsPrintSpooler spooler;
    auto r = spooler.printRawFile("no-such-queue", writeInput("lost?"), "prnQ3.tmp");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

} // namespace
