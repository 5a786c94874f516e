#include "QtSendTimer.h"

namespace zel {

QtSendTimer::QtSendTimer(std::function<void()> onTick, int intervalMs) {
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::CoarseTimer);
    // No exception may leave the event loop's call.
    QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(onTick)] {
        try {
            tick();
        } catch (...) {
        }
    });
}

} // namespace zel
