#include "QtSendTimer.h"

namespace zel {

QtSendTimer::QtSendTimer(std::function<void()> onTick) {
    timer_.setInterval(SendPath::kIntervalMs);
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
