// Work handed from any thread to the thread of the event loop: a worker's
// answers, or work that must wait until the current event is handled.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <utility>

namespace zel {

// Runs fn on the event loop's thread as a queued call, once the events
// before it are handled. Without an application it is dropped: nothing
// would ever run it.
inline void postToEventLoop(std::function<void()> fn) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace zel
