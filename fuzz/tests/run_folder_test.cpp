// The definition fuzz target's private folder: made under the $TMPDIR it
// is given, and gone once the run is over, however it ends: a normal end,
// an abort (as an input that finds a fault ends it) or a kill.
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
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

TEST(DefinitionFuzzFolder, IsMadeUnderTmpdirAndGoesHoweverTheRunEnds) {
    struct Case {
        const char* ending;
        int signal; // 0: the run ends by itself after one input
    } cases[] = {{"a normal end", 0}, {"an abort", SIGABRT}, {"a kill", SIGKILL}};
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
        run.setStandardOutputFile(QProcess::nullDevice());
        run.setStandardErrorFile(QProcess::nullDevice());
        QStringList args{QString::fromStdString("-artifact_prefix=" + work.file("artifacts/"))};
        if (c.signal == 0)
            args << QString::fromStdString(work.file("seed"));
        else
            args << "-runs=1000000000";
        run.start(ZEL_DEFINITION_FUZZ, args);
        ASSERT_TRUE(run.waitForStarted(10000)) << c.ending;
        if (c.signal != 0) {
            EXPECT_TRUE(zeltest::waitUntil([&] { return runningInputs(tmp); }, 60000))
                << c.ending << ": no run folder in $TMPDIR";
            ::kill(static_cast<pid_t>(run.processId()), c.signal);
        }
        ASSERT_TRUE(run.waitForFinished(60000)) << c.ending;
        if (c.signal == 0) {
            // Gone at once, before the run's process is over.
            EXPECT_EQ(run.exitCode(), 0) << c.ending;
            EXPECT_EQ(runFolders(tmp), std::vector<std::string>{}) << c.ending;
        } else {
            // The watcher removes it once it sees the run gone.
            EXPECT_TRUE(zeltest::waitUntil([&] { return runFolders(tmp).empty(); }, 30000))
                << c.ending << ": left " << runFolders(tmp).size() << " folder(s)";
        }
    }
}

} // namespace
