#include "platform/hostpath/HostPathMapper.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class HostPaths : public testing::Test {
protected:
    void SetUp() override {
        // Every path below rests on root_, so the test stops here when the temporary folder could
        // not be made.
        ASSERT_TRUE(folder_.made());
        root_ = folder_.path();
        fs::create_directories(root_ + "/home/corvane/C/Forms/Sub");
        std::ofstream(root_ + "/home/corvane/C/Forms/Invoice.BMP") << "x";
        fs::create_directories(root_ + "/elsewhere");
        // F's folder ends in a slash, yet the expected path for F:\report.pdf has no doubled
        // separator.
        std::ofstream(root_ + "/term.ini") << "[Drives]\nF=" << root_ << "/elsewhere/\n";
    }
    zel::HostPathMapper mapper() const {
        return zel::HostPathMapper(root_ + "/term.ini", root_ + "/home");
    }
    zeltest::TempFolder folder_{"hostpath-test-", "/tmp"};
    std::string root_;
};

TEST_F(HostPaths, MapsDrivesFoldersAndCase) {
    std::string c = root_ + "/home/corvane/C";
    struct {
        const char* in;
        std::string out;
    } rows[] = {
        {"C:\\forms\\invoice.bmp", c + "/Forms/Invoice.BMP"},      // matched without case
        {"c:/FORMS/sub/new.txt", c + "/Forms/Sub/new.txt"},        // new file keeps its name
        {"C:\\forms\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"}, // never above the drive
        {"C:\\.\\forms\\.\\Sub", c + "/Forms/Sub"},
        {"F:\\report.pdf", root_ + "/elsewhere/report.pdf"}, // from term.ini [Drives]
        {"D:\\x", root_ + "/home/corvane/D/x"},              // default folder
    };
    // The third row climbs three times from forms: the first reaches the drive folder and the
    // other two stay there, so etc/passwd lands under c. D has no Drives entry, so it falls back
    // to its default folder, which the test never creates.
    for (const auto& r : rows) {
        auto res = mapper().map(r.in);
        ASSERT_TRUE(res.ok) << r.in << ": " << res.error;
        EXPECT_EQ(res.path, r.out) << r.in;
    }
}

// The host names paths in Windows-1252; local names and messages are UTF-8.
TEST_F(HostPaths, HostBytesAreWindows1252) {
    const std::string c = root_ + "/home/corvane/C";
    // The folder's name is UTF-8 on disk, so the decoded host name must match it without regard to
    // case.
    fs::create_directories(c + "/Caf\xC3\xA9");
    struct {
        const char* in;
        std::string out;
    } rows[] = {
        {"C:\\caf\xE9\\r\xE9sum\xE9.txt", c + "/Caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt"},
        {"C:\\\x80 \x9F.txt", c + "/\xE2\x82\xAC \xC5\xB8.txt"}, // euro sign, Y diaeresis
    };
    for (const auto& r : rows) {
        auto res = mapper().map(r.in);
        ASSERT_TRUE(res.ok) << res.error;
        EXPECT_EQ(res.path, r.out);
    }
    // The refusal message quotes the path decoded to UTF-8 too, not the host's raw bytes.
    EXPECT_EQ(mapper().map("\\\\caf\xE9").error,
              "Network paths are not supported: \\\\caf\xC3\xA9");
}

TEST_F(HostPaths, RefusesWhatItCannotMap) {
    // Backslash and slash UNC forms, a rooted path with no drive, a relative path, the empty
    // string and a digit drive; only that each is refused with some message is checked.
    for (const char* in : {"\\\\server\\share\\x", "//server/share", "\\forms\\x.bmp",
                           "forms\\x.bmp", "", "1:\\x"}) {
        auto res = mapper().map(in);
        EXPECT_FALSE(res.ok) << in;
        EXPECT_FALSE(res.error.empty()) << in;
    }
}

} // namespace
