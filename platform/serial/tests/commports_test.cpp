// COM port numbers to devices through section CommPorts of term.ini.
#include "platform/serial/CommPorts.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

TEST(CommPorts, Mapping) {
    zeltest::TempFolder folder("zelcomm");
    ASSERT_TRUE(folder.made());
    const std::string ini = folder.file("term.ini");
    std::ofstream(ini) << "[Default]\nCommPort=3\n"
                          "[commports]\ncom2=/dev/ttyUSB0\nCOM4=\nCOM11=/dev/ttyS10\n"
                          "COM0=/dev/ttyS99\nCOM5=  \"/dev/serial/by-id/modem one\"\n";
    struct Row {
        int port;
        std::string device; // empty: cannot be opened
    };
    const std::vector<Row> rows = {
        {1, "/dev/ttyS0"},   // not in the file: its default
        {2, "/dev/ttyUSB0"}, // a term.ini entry (names compared without case)
        {3, "/dev/ttyS2"},
        {4, ""}, // given empty: no mapping
        {5, "/dev/serial/by-id/modem one"},
        {10, "/dev/ttyS9"}, // the last port
        {0, ""},            // outside 1 to 10, whatever the file says
        {11, ""},
        {-1, ""},
        {32767, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        EXPECT_EQ(zel::serial::commPortDevice(ini, row.port), row.device);
    }
}

TEST(CommPorts, WithoutTermIniTheDefaultsHold) {
    zeltest::TempFolder folder("zelcomm");
    ASSERT_TRUE(folder.made());
    const std::string missing = folder.file("term.ini");
    EXPECT_EQ(zel::serial::commPortDevice(missing, 1), "/dev/ttyS0");
    EXPECT_EQ(zel::serial::commPortDevice(missing, 7), "/dev/ttyS6");
    EXPECT_EQ(zel::serial::commPortDevice(missing, 11), "");
}

} // namespace
