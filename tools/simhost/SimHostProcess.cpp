/*
 * Runs the simulated host as a child process for one test. The constructor writes the script into
 * the temporary directory held by dir_ and starts the binary with that script, a port file and a
 * record file, all in that directory. It then polls until the port file holds a positive number.
 * port_ stays 0 if the script cannot be written, the child exits, or ten seconds pass. The
 * destructor stops a child that is still running, and recorded() reads back whatever the record
 * file holds at the time of the call.
 */
#include "tools/simhost/SimHostProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace zel::simhost {

QString SimHostProcess::binary() {
    QByteArray bin = qgetenv("ZEL_BIN_DIR");
    // With ZEL_BIN_DIR unset or empty, the binary is looked for in a bin folder next to the test's
    // own folder: a test in build/tests finds build/tests/../bin/zelsimhost.
    QString dir = bin.isEmpty() ? QCoreApplication::applicationDirPath() + "/../bin"
                                : QString::fromLocal8Bit(bin);
    return QDir(dir).filePath("zelsimhost");
}

SimHostProcess::SimHostProcess(const std::string& script, int sessions) {
    // dir_ is a member built before this body runs, so its path is ready here, and every file made
    // in it goes away with the object.
    QString scriptPath = dir_.filePath("script.txt");
    QFile f(scriptPath);
    // If the script cannot be written, no process is started and port_ stays 0, so started()
    // reports false.
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(script.data(), static_cast<qint64>(script.size()));
    f.close();
    QString portFile = dir_.filePath("port");
    // The host's error messages reach the test's own stderr, while its stdout (the listening
    // banner) is thrown away.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(binary(), {"--script", scriptPath, "--port-file", portFile, "--record",
                              recordPath().c_str(), "--sessions", QString::number(sessions)});
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms for up to 10 s, and stops early once the child has exited, for example
    // after a script error. The host writes the port file under a .tmp name and renames it, so a
    // successful open sees the whole number.
    while (t.elapsed() < 10000 && process_.state() != QProcess::NotRunning) {
        QFile pf(portFile);
        if (pf.open(QIODevice::ReadOnly)) {
            port_ = pf.readAll().trimmed().toInt();
            // An empty or non-numeric file reads as 0 from toInt, so the loop keeps waiting.
            if (port_ > 0)
                return;
        }
        QThread::msleep(5);
    }
}

SimHostProcess::~SimHostProcess() {
    // Asks the child to terminate first and waits 3 s; only then kills it and waits up to 3 s
    // more.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

bool SimHostProcess::waitForEnd(int ms) {
    // True at once if the host has already ended, for example after its --sessions count;
    // otherwise blocks for up to ms.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
}

std::string SimHostProcess::recordPath() const {
    return dir_.filePath("record.bin").toStdString();
}

// Gives an empty string while the record file cannot be opened.
std::string SimHostProcess::recorded() const {
    QFile f(QString::fromStdString(recordPath()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

} // namespace zel::simhost
