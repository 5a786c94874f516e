// The real zelclient with the real plug-in libraries over TCP to the
// simulated host: the desktop ends the program (a termination signal) while
// a plug-in's window is open. The program ends cleanly: status 0 and, in the
// sanitizer build, no report (a window deleted after its plug-in has gone
// must not use what the plug-in freed).
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using zel::simhost::SimHostProcess;
using zeltest::contains;

class WindowsAtTheEnd : public zeltest::ClientProcess {
protected:
    void SetUp() override {
        for (const char* d : {"/home", "/tmp"})
            fs::create_directories(rec.dir() + d);
    }
    void start(const std::string& plugin, int port) {
        rec.writeIni("[AddIn]\n1=zelcltterm.clsTerminal\n2=" + plugin +
                     "\n[Demo]\nIP=127.0.0.1\nPort=" + std::to_string(port) + "\nConnectType=1\n");
        const QString dir = QString::fromStdString(rec.dir());
        launch({"Demo"}, {{"HOME", dir + "/home"},
                          {"XDG_CONFIG_HOME", dir + "/home/.config"},
                          {"TMPDIR", dir + "/tmp"}});
    }
    // A capture file ("zel*.TMP") in the temporary folder.
    bool captureFileMade() const {
        for (const auto& e : fs::directory_iterator(rec.dir() + "/tmp")) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.rfind("zel", 0) == 0 && name.size() > 4 &&
                name.substr(name.size() - 4) == ".TMP")
                return true;
        }
        return false;
    }
};

// The add-in query the client answers once it has dealt with everything the
// host sent before it.
const char* kAnswered = "send \\x1fzeladdin\\x1f\nexpect ZEL CLIENT\n";

struct WindowCase {
    const char* what;
    const char* plugin;
    const char* opens; // host script lines that open the window
};

TEST_F(WindowsAtTheEnd, TheProgramEndsCleanlyWithAPlugInWindowOpen) {
    const WindowCase cases[] = {
        {"the form preview", "zelcltrental.clsFormSpool",
         "send \\x1fFCON\\x1fTEXT\\x1din:1\\x1din:1\\x1d\\x1d\\x1d\\x1d\\x1dA form\\r\\n"
         "TEXT\\x1din:1\\x1din:11.5\\x1d\\x1d\\x1d\\x1d\\x1dIts second page\\r\\n"
         "\\x1fFCOFF\\x1f\n"},
        {"the message browser", "zelcltmsg.clsMsg:1", "send \\x1fzellogin\\x1f\\x1fMDIS\\x1f\n"},
        {"a help box", "zeltestrec.clsRecorder",
         "send \\x1fHELPBOX 1 1440,1440,2880,1440 Some help for the user\\x1f\n"},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimHostProcess host(std::string(c.opens) + kAnswered, 1);
        ASSERT_TRUE(host.started());
        start(c.plugin, host.port());
        ASSERT_TRUE(waitFor([&] { return contains(host.recorded(), "ZEL CLIENT"); }, 20000))
            << host.recorded() << "\n"
            << standardError();
        ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
        signal(SIGTERM);
        expectCleanExit(20000);
    }
}

// A capture takes the host's stream, so the client answers nothing while it
// runs: the capture file, made as the capture starts and its window shows,
// says that the host's bytes have been dealt with.
TEST_F(WindowsAtTheEnd, TheProgramEndsCleanlyWithTheCaptureWindowOpen) {
    SimHostProcess host("send \\x1fXLSCAPON 100000\\x1fPart\\tCount\\r\\nBolt\\t12\\r\\n\n", 1);
    ASSERT_TRUE(host.started());
    start("zelclexcel.cExcel", host.port());
    ASSERT_TRUE(waitFor([&] { return captureFileMade(); }, 20000)) << standardError();
    ASSERT_EQ(proc.state(), QProcess::Running) << standardError();
    signal(SIGTERM);
    expectCleanExit(20000);
}

} // namespace
