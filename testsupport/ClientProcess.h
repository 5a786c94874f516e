// A test fixture that runs the real zelclient as a child process: it starts
// the program on a private folder (term.ini, and the recording plug-in's
// journal and script, see RecJournal.h), waits for journal lines, and
// expects a clean exit (status 0, no sanitizer report). The program's
// standard error is kept and shown with any failure.
#pragma once

#include "testsupport/RecJournal.h"
#include "testsupport/TempFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zeltest {

class ClientProcess : public testing::Test {
protected:
    // Starts zelclient with --home on the folder, then the given arguments.
    // Variables in `env` are set for the program on top of the test's own;
    // those named in `unset` are taken away.
    void launch(const QStringList& args, const std::vector<std::pair<QString, QString>>& env = {},
                const QStringList& unset = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("ZEL_RECPLUGIN_JOURNAL", QString::fromStdString(rec.journal()));
        e.insert("ZEL_RECPLUGIN_SCRIPT", QString::fromStdString(rec.script()));
        e.remove("ZEL_HOME");
        e.remove("ZEL_PLUGIN_DIR");
        for (const auto& [name, value] : env)
            e.insert(name, value);
        for (const QString& name : unset)
            e.remove(name);
        proc.setProcessEnvironment(e);
        proc.start(QString::fromStdString(binDir() + "/zelclient"),
                   QStringList{"--home", QString::fromStdString(rec.dir())} + args);
        ASSERT_TRUE(proc.waitForStarted(10000));
    }

    // Polls until done() holds or ms pass; returns done().
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    // A journal line that is exactly `line`.
    bool waitForLine(const std::string& line, int ms = 10000) {
        return waitFor([&] { return countLines(line) > 0; }, ms);
    }
    // A journal line that contains `what`.
    bool waitForLineContaining(const std::string& what, int ms = 10000) {
        return waitFor(
            [&] {
                const std::vector<std::string> j = rec.lines();
                return std::any_of(j.begin(), j.end(),
                                   [&](const std::string& l) { return contains(l, what); });
            },
            ms);
    }
    // How many journal lines are exactly `line`.
    size_t countLines(const std::string& line) const {
        const std::vector<std::string> j = rec.lines();
        return static_cast<size_t>(std::count(j.begin(), j.end(), line));
    }

    // The program has installed its handler for `sig`: a signal sent now
    // is handled, not fatal (the kernel shows the caught signals in
    // /proc/<pid>/status, "SigCgt:", a mask in hexadecimal).
    bool waitUntilHandling(int sig, int ms = 10000) {
        const std::string status = "/proc/" + std::to_string(proc.processId()) + "/status";
        return waitFor(
            [&] {
                std::ifstream in(status);
                for (std::string line; std::getline(in, line);) {
                    if (line.rfind("SigCgt:", 0) == 0)
                        return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
                }
                return false;
            },
            ms);
    }
    void signal(int sig) { ::kill(static_cast<pid_t>(proc.processId()), sig); }

    // Ended by itself or by a signal: status 0 and no sanitizer report.
    void expectCleanExit(int ms = 10000) {
        const bool ended = proc.waitForFinished(ms);
        errors += proc.readAllStandardError().toStdString();
        ASSERT_TRUE(ended) << "the program is still running\n" << errors;
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(proc.exitCode(), 0) << errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
    // What the program wrote to standard error so far.
    const std::string& standardError() {
        errors += proc.readAllStandardError().toStdString();
        return errors;
    }
    bool running() const { return proc.state() != QProcess::NotRunning; }

    void TearDown() override {
        if (running()) {
            proc.kill();
            proc.waitForFinished();
        }
    }

    RecFolder rec;
    QProcess proc;
    std::string errors;
};

} // namespace zeltest
