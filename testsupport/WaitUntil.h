// Runs the event loop until a condition holds or a time passes: for tests
// whose peers (sockets, pseudo-terminals, child processes) answer on the
// real event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace zeltest {

// Returns pred() once it holds or ms have passed.
inline bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

// Runs the event loop for ms.
inline void spin(int ms) {
    waitUntil([] { return false; }, ms);
}

} // namespace zeltest
