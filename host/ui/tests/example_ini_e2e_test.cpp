// The example term.ini of the tree, as the README tells a user to use it:
// the real zelclient with its five plug-ins on that file, its profile
// pointed at the simulated host. The terminal takes the host's screen (it
// answers the log-on with its command), and every listed plug-in loads.
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using zel::simhost::SimHostProcess;
using zeltest::contains;

// The example with its [Default] profile's IP and Port set, as a user does.
std::string exampleFor(int port) {
    const char* source = std::getenv("ZEL_TEST_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/term.ini.example");
    std::stringstream text;
    text << in.rdbuf();
    std::string ini = std::regex_replace(text.str(), std::regex("\nIP=[^\n]*"), "\nIP=127.0.0.1");
    return std::regex_replace(ini, std::regex("\nPort=[^\n]*"), "\nPort=" + std::to_string(port));
}

class ExampleIni : public zeltest::ClientProcess {};

TEST_F(ExampleIni, TheTerminalTakesTheScreenAndEveryPlugInLoads) {
    // The log-on, which the terminal answers with its INIT command; then
    // the add-in query, answered with one line per loaded plug-in.
    SimHostProcess host("send \\e\\x08L1\\r\nexpect \\x1fINIT\\x1f\n"
                        "send \\x1fzeladdin\\x1f\nexpect ZEL CLIENT\n",
                        1);
    ASSERT_TRUE(host.started());
    const std::string ini = exampleFor(host.port());
    ASSERT_TRUE(contains(ini, "[AddIn]")) << "term.ini.example not found";
    rec.writeIni(ini);
    launch({});
    ASSERT_TRUE(waitFor([&] { return contains(host.recorded(), "ZEL ADDIN ZOVEROVOVEV"); }, 20000))
        << host.recorded() << "\n"
        << standardError();
    const std::string recorded = host.recorded();
    EXPECT_TRUE(contains(recorded, "\x1fINIT\x1f")) << recorded;
    for (const char* id : {"TERM", "SLAVE", "MSG", "EXCEL", "ZOVEROVOVEV"})
        EXPECT_TRUE(contains(recorded, std::string("ZEL ADDIN ") + id + " ")) << id;
    signal(SIGTERM);
    expectCleanExit(20000);
    EXPECT_FALSE(contains(errors, "not loaded")) << errors;
}

} // namespace
