// The send timer on the Qt event loop: a repeating QTimer (three seconds
// unless told otherwise) that calls the given tick while it runs.
#pragma once

#include "SendPath.h"

#include <QTimer>

#include <functional>

namespace zel {

class QtSendTimer : public ISendTimer {
public:
    explicit QtSendTimer(std::function<void()> onTick, int intervalMs = SendPath::kIntervalMs);
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace zel
