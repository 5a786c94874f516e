// The example term.ini of the tree, as the README tells a user to use it:
// the real zelclient with its five plug-ins on that file, its profile
// pointed at the simulated host. The terminal takes the host's screen (it
// answers the log-on with its command), and every listed plug-in loads.
#include "testsupport/ClientProcess.h"
#include "tools/simhost/SimHostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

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

// One run of the program on the folder's term.ini, ended by a termination
// signal once it handles one (the signal comes as start-up reads term.ini):
// how it ended and its peak resident memory, as the kernel keeps it.
struct SignalledRun {
    int status = -1;
    long peakKiB = 0;
    std::string errors;
};

SignalledRun runUntilSignalled(const std::string& home) {
    SignalledRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("QT_QPA_PLATFORM=", 0) != 0 && var.rfind("ZEL_HOME=", 0) != 0 &&
            var.rfind("ZEL_PLUGIN_DIR=", 0) != 0)
            env.push_back(var);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string program = zeltest::binDir() + "/zelclient", homeOption = "--home", folder = home;
    char* argv[] = {program.data(), homeOption.data(), folder.data(), nullptr};
    const std::string errorsFile = home + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    // The handler is in place once the kernel shows the signal as caught
    // (a program that ended before that is not signalled).
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    auto handlesTerm = [&] {
        std::ifstream in(statusFile);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    };
    rusage use{};
    pid_t ended = 0;
    while (!handlesTerm() && (ended = wait4(pid, &run.status, WNOHANG, &use)) == 0)
        sched_yield();
    if (ended != pid) {
        kill(pid, SIGTERM);
        wait4(pid, &run.status, 0, &use);
    }
    run.peakKiB = use.ru_maxrss;
    std::ifstream in(errorsFile);
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    return run;
}

// The example followed by 7.5 million sections "[hex]", just under 64 MiB
// in all (a term.ini is a few kilobytes): starting on it costs no more than
// twice its size in memory beyond a start on the example alone (each of the
// six libraries that read term.ini keeps what it parsed), and a termination
// signal sent as the file is read ends the program.
TEST_F(ExampleIni, AHugeTermIniCostsLittleMemoryAndASignalEndsTheProgram) {
    SimHostProcess host("", 0);
    ASSERT_TRUE(host.started());
    const std::string example = exampleFor(host.port());
    rec.writeIni(example);
    const SignalledRun small = runUntilSignalled(rec.dir());
    ASSERT_TRUE(WIFEXITED(small.status) && WEXITSTATUS(small.status) == 0) << small.errors;

    std::string ini = example;
    constexpr size_t kSize = (size_t(64) << 20) - (size_t(256) << 10);
    ini.reserve(kSize + 16);
    char section[16];
    for (unsigned n = 0; ini.size() < kSize; ++n)
        ini.append(section,
                   static_cast<size_t>(std::snprintf(section, sizeof section, "[%x]\n", n)));
    rec.writeIni(ini);
    const SignalledRun big = runUntilSignalled(rec.dir());
    EXPECT_TRUE(WIFEXITED(big.status) && WEXITSTATUS(big.status) == 0)
        << "status " << big.status << "\n"
        << big.errors;
    EXPECT_LE(big.peakKiB - small.peakKiB, static_cast<long>(2 * ini.size() / 1024))
        << "peak " << big.peakKiB << " KiB, " << small.peakKiB << " KiB with the example alone";
}

} // namespace
