// Pieces shared by the benchmarks that run the real zelclient of this
// build as a child process against the simulated host: where the program
// is, the environment it runs in, and the polling wait that times it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace programbench {

// The zelclient built beside this benchmark.
inline QString programPath() {
    return QCoreApplication::applicationDirPath() + "/../bin/zelclient";
}

// The benchmark's own environment for the program: offscreen, and without
// a home or plug-in folder of the caller's (it is given --home).
inline QProcessEnvironment programEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("ZEL_HOME");
    env.remove("ZEL_PLUGIN_DIR");
    return env;
}

// Milliseconds until done() holds, polled every 5 ms; -1 past the cap.
inline qint64 until(const std::function<bool()>& done, qint64 capMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > capMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return t.elapsed();
}

inline bool contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

} // namespace programbench
