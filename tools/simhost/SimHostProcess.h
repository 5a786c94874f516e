// Starts zelsimhost from build/bin for a test: writes the script to a
// temporary folder, waits for the port, and reads back the record.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace zel::simhost {

class SimHostProcess {
public:
    // script: the script text (see SimScript.h). sessions 0: run until stopped.
    explicit SimHostProcess(const std::string& script, int sessions = 0);
    ~SimHostProcess();

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // Waits up to ms for the host to end (after its last session); true
    // once it has.
    bool waitForEnd(int ms);
    // Everything received so far.
    std::string recorded() const;
    std::string recordPath() const;
    // Path of zelsimhost (ZEL_BIN_DIR from the test environment, else beside the test).
    static QString binary();

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

} // namespace zel::simhost
