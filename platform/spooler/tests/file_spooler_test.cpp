/*
 * Checks FilePrintSpooler, which is built from a folder, a list of printer names and a default
 * name. Each successful raw or PDF print is recorded in jobs() with the printer, job name, format,
 * the file's bytes and a path that exists, and an empty printer name takes the default. An unknown
 * printer, a missing default or a failure set by failWith returns an error and records nothing.
 */
#include "platform/spooler/PrintSpooler.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using zel::platform::FilePrintSpooler;

namespace {

class FileSpoolerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.made());
        folder = temp.path();
        input = folder + "/input.bin";
        // The length is given so the embedded NUL and the high byte are written too; built from
        // the bare literal, the string would stop before the NUL.
        std::ofstream(input, std::ios::binary) << std::string("A\0B\xff", 4);
    }
    zeltest::TempFolder temp{"zelfilespool", "/tmp"};
    std::string folder, input;
};

TEST_F(FileSpoolerTest, KeepsEachJobWithPrinterNameAndBytes) {
    FilePrintSpooler s(folder + "", {"lab", "office"}, "office");
    auto r = s.printRawFile("lab", input, "prnAB12.tmp");
    ASSERT_TRUE(r.ok) << r.error;
    auto d = s.printPdfFile("", input, "doc.pdf");
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(s.jobs().size(), 2u);
    EXPECT_EQ(s.jobs()[0].printer, "lab");
    EXPECT_EQ(s.jobs()[0].jobName, "prnAB12.tmp");
    EXPECT_EQ(s.jobs()[0].format, "raw");
    EXPECT_EQ(s.jobs()[0].bytes, std::string("A\0B\xff", 4));
    EXPECT_TRUE(fs::exists(s.jobs()[0].path));
    EXPECT_EQ(s.jobs()[1].printer, "office") << "an empty name takes the default printer";
    EXPECT_EQ(s.jobs()[1].format, "pdf");
}

TEST_F(FileSpoolerTest, RefusesUnknownPrintersAndMissingDefault) {
    FilePrintSpooler s(folder, {"lab"}, "");
    auto unknown = s.printRawFile("nosuch", input, "j");
    EXPECT_FALSE(unknown.ok);
    EXPECT_FALSE(unknown.error.empty());
    auto noDefault = s.printRawFile("", input, "j");
    EXPECT_FALSE(noDefault.ok);
    EXPECT_EQ(noDefault.error, "there is no default printer");
    s.failWith("printer on fire");
    EXPECT_EQ(s.printRawFile("lab", input, "j").error, "printer on fire");
    EXPECT_TRUE(s.jobs().empty());
}

} // namespace
