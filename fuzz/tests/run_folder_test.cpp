// The definition fuzz target's private folder: made under the $TMPDIR it
// is given, and gone once the run is over, however it ends: a normal end,
// a fault libFuzzer finds, a kill, or a kill of its whole process group
// (as a test driver ends a run past its time).
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The run's folders in `base` (the test's $TMPDIR holds nothing else).
std::vector<std::string> runFolders(const std::string& base) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec))
        out.push_back(e.path().string());
    return out;
}

// The one run folder in `base`, once the run has written an input there.
bool runningInputs(const std::string& base) {
    const std::vector<std::string> found = runFolders(base);
    return found.size() == 1 && std::filesystem::exists(found[0] + "/def.xml");
}

// Reaps the processes the runs left, which end once their run has (the
// test takes them in as their reaper), until none is left or ms pass.
bool reapLeftProcesses(int ms) {
    return zeltest::waitUntil(
        [] {
            pid_t reaped = 0;
            while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
            }
            return reaped < 0 && errno == ECHILD;
        },
        ms);
}

TEST(DefinitionFuzzFolder, IsMadeUnderTmpdirAndGoesHoweverTheRunEnds) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    enum Ending { ByItself, Killed, GroupKilled };
    struct Case {
        const char* ending;
        QStringList args;
        Ending how;
    } cases[] = {
        {"a normal end after one input", {"seed"}, ByItself},
        // libFuzzer ends the run as on any fault it finds: the unit that
        // found it written out, then _Exit.
        {"a fault found (memory past its limit)",
         {"-rss_limit_mb=1", "-runs=1000000000"},
         ByItself},
        {"a kill", {"-runs=1000000000"}, Killed},
        {"a kill of its process group", {"-runs=1000000000"}, GroupKilled},
    };
    for (const Case& c : cases) {
        zeltest::TempFolder work("fuzzfolder");
        const std::string tmp = work.file("tmp");
        std::filesystem::create_directories(tmp);
        std::filesystem::create_directories(work.file("artifacts"));
        std::ofstream(work.file("seed")) << "<workbook><sheet Name=S><cell Name=A1>1</cell>\r\n";

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(tmp));
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(QString::fromStdString(work.path()));
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        // The run leads a process group of its own, which the test may end.
        run.setChildProcessModifier([] { ::setsid(); });
        run.start(ZEL_DEFINITION_FUZZ, QStringList{QString::fromStdString(
                                           "-artifact_prefix=" + work.file("artifacts/"))} +
                                           c.args);
        ASSERT_TRUE(run.waitForStarted(10000)) << c.ending;
        if (c.how != ByItself) {
            EXPECT_TRUE(zeltest::waitUntil([&] { return runningInputs(tmp); }, 60000))
                << c.ending << ": no run folder in $TMPDIR";
            const auto pid = static_cast<pid_t>(run.processId());
            ::kill(c.how == GroupKilled ? -pid : pid, SIGKILL);
        }
        ASSERT_TRUE(run.waitForFinished(60000)) << c.ending;
        if (c.args.contains("seed")) {
            // Gone at once, before the run's process is over.
            EXPECT_EQ(run.exitCode(), 0) << c.ending;
            EXPECT_EQ(runFolders(tmp), std::vector<std::string>{}) << c.ending;
        }
        // Otherwise the watcher removes it once it sees the run gone.
        EXPECT_TRUE(reapLeftProcesses(30000)) << c.ending;
        EXPECT_EQ(runFolders(tmp), std::vector<std::string>{}) << c.ending;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
