// scripts/run-demo.sh as a user runs it: the demo host and the real
// zelclient of this build; the user ends the client. What the user typed
// stays in the file the script named.
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first child of a process called `name`, or 0.
pid_t childCalled(qint64 parent, const std::string& name) {
    const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent);
    std::istringstream children(fileText(task + "/children"));
    for (pid_t child = 0; children >> child;) {
        std::string comm = fileText("/proc/" + std::to_string(child) + "/comm");
        if (comm == name + "\n")
            return child;
    }
    return 0;
}

TEST(RunDemo, WhatTheUserTypedStaysInTheFileNamed) {
    zeltest::TempFolder tmp("run-demo-test-", "/tmp");
    ASSERT_TRUE(tmp.made());
    const char* source = std::getenv("ZEL_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEL_DEMO_BIN", QString::fromStdString(zeltest::binDir()));
    env.insert("TMPDIR", QString::fromStdString(tmp.path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess demo;
    demo.setProcessEnvironment(env);
    // In a process group of its own, so that whatever the script started
    // goes with it if the test stops early.
    demo.setChildProcessModifier([] { ::setpgid(0, 0); });
    demo.start("bash", {QString::fromStdString(std::string(source) + "/scripts/run-demo.sh")});
    ASSERT_TRUE(demo.waitForStarted(10000));
    struct EndGroup {
        pid_t group;
        bool ended = false; // the script ended by itself: its group is gone
        ~EndGroup() {
            if (!ended)
                ::kill(-group, SIGKILL);
        }
    } endGroup{static_cast<pid_t>(demo.processId())};

    std::string out;
    std::smatch named;
    const std::regex recordedIn("recorded in (\\S+) \\(kept after the demo\\)");
    ASSERT_TRUE(zeltest::waitUntil(
        [&] {
            demo.waitForReadyRead(20);
            out += demo.readAllStandardOutput().toStdString();
            return std::regex_search(out, named, recordedIn);
        },
        20000))
        << out << demo.readAllStandardError().toStdString();
    const std::string record = named[1];
    // The client has connected once its Telnet answer is recorded.
    ASSERT_TRUE(zeltest::waitUntil([&] { return !fileText(record).empty(); }, 20000)) << record;
    const pid_t client = childCalled(demo.processId(), "zelclient");
    ASSERT_NE(client, 0);
    ::kill(client, SIGTERM); // the user ends the program
    ASSERT_TRUE(demo.waitForFinished(20000));
    endGroup.ended = true;
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    EXPECT_EQ(fileText(record).substr(0, 3), "\xff\xfc\x18"); // still there
}

} // namespace
