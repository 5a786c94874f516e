// The fuzz targets' private folders: made under the $TMPDIR they are
// given, and gone once the run is over, however it ends: a normal end, a
// fault libFuzzer finds, a kill, or a kill of its whole process group (as
// a test driver ends a run past its time).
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

// A fuzz target, an input for it, and the file its run folder holds once
// the run is under way.
struct Target {
    const char* program;
    const char* seed;
    const char* running;
};

// The one run folder in `base`, once the run is under way there.
bool runningInputs(const std::string& base, const Target& target) {
    const std::vector<std::string> found = runFolders(base);
    return found.size() == 1 && std::filesystem::exists(found[0] + "/" + target.running);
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

enum How { ByItself, Killed, GroupKilled };

struct Ending {
    const char* what;
    QStringList args;
    How how;
};

const Ending kNormalEnd{"a normal end after one input", {"seed"}, ByItself};
const Ending kGroupKilled{"a kill of its process group", {"-runs=1000000000"}, GroupKilled};

// Runs the target to the ending in a $TMPDIR of its own, and checks that
// its run folder is made there and gone once the run is over.
void checkRunFolderGoes(const Target& target, const Ending& c) {
    zeltest::TempFolder work("fuzzfolder");
    const std::string tmp = work.file("tmp");
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(work.file("artifacts"));
    std::ofstream(work.file("seed")) << target.seed;

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp));
    // Qt makes its runtime folder under $TMPDIR when none is named: the
    // work folder is private to the test, as Qt wants it.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(work.path()));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(QString::fromStdString(work.path()));
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setStandardErrorFile(QProcess::nullDevice());
    // The run leads a process group of its own, which the test may end.
    run.setChildProcessModifier([] { ::setsid(); });
    run.start(target.program,
              QStringList{QString::fromStdString("-artifact_prefix=" + work.file("artifacts/"))} +
                  c.args);
    ASSERT_TRUE(run.waitForStarted(10000)) << c.what;
    if (c.how != ByItself) {
        EXPECT_TRUE(zeltest::waitUntil([&] { return runningInputs(tmp, target); }, 60000))
            << c.what << ": no run folder in $TMPDIR";
        const auto pid = static_cast<pid_t>(run.processId());
        ::kill(c.how == GroupKilled ? -pid : pid, SIGKILL);
    }
    ASSERT_TRUE(run.waitForFinished(60000)) << c.what;
    if (c.args.contains("seed")) {
        // Gone at once, before the run's process is over.
        EXPECT_EQ(run.exitCode(), 0) << c.what;
        EXPECT_EQ(runFolders(tmp), std::vector<std::string>{}) << c.what;
    }
    // Otherwise the watcher removes it once it sees the run gone.
    EXPECT_TRUE(reapLeftProcesses(30000)) << c.what;
    EXPECT_EQ(runFolders(tmp), std::vector<std::string>{}) << c.what;
}

TEST(DefinitionFuzzFolder, IsMadeUnderTmpdirAndGoesHoweverTheRunEnds) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Target definition{ZEL_DEFINITION_FUZZ,
                            "<workbook><sheet Name=S><cell Name=A1>1</cell>\r\n", "def.xml"};
    const Ending endings[] = {
        kNormalEnd,
        // libFuzzer ends the run as on any fault it finds: the unit that
        // found it written out, then _Exit.
        {"a fault found (memory past its limit)",
         {"-rss_limit_mb=1", "-runs=1000000000"},
         ByItself},
        {"a kill", {"-runs=1000000000"}, Killed},
        kGroupKilled,
    };
    for (const Ending& c : endings)
        checkRunFolderGoes(definition, c);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The other targets that write files use the same folder: what they leave
// goes with it after a normal end and after a kill.
TEST(FuzzRunFolders, EachTargetsFolderGoesWhenItsRunEndsOrIsKilled) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Target targets[] = {
        {ZEL_XLSX_FUZZ, "<workbook/>\n@@\n<worksheet/>", "input.xlsx"},
        {ZEL_SHEET_FUZZ, "\x1b[?", "term.ini"},
        {ZEL_FORMPRINT_FUZZ, "\x01text", "spool.txt"},
        {ZEL_MESSAGES_FUZZ, "\x08MON", "term.ini"},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.program);
        for (const Ending& c : {kNormalEnd, kGroupKilled})
            checkRunFolderGoes(target, c);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
