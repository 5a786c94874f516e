/*
 * Implements Clock and Timer on Qt: QtClock counts monotonic seconds from its own construction and
 * makes QtTimer objects, each wrapping a QTimer that calls its callback on every timeout.
 * makeQtClock gives a new owned clock; qtClock gives one shared clock.
 */
#include "shared/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace zel {

namespace {

class QtTimer : public Timer {
public:
    QtTimer(int intervalMs, bool singleShot, std::function<void()> onTick) {
        timer_.setInterval(intervalMs);
        timer_.setSingleShot(singleShot);
        timer_.setTimerType(Qt::PreciseTimer);
        // The callback is moved into the lambda, whose connection ends when timer_ is destroyed
        // with this object.
        QObject::connect(&timer_, &QTimer::timeout, [f = std::move(onTick)] { f(); });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setInterval(int intervalMs) override { timer_.setInterval(intervalMs); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

class QtClock : public Clock {
public:
    QtClock() { elapsed_.start(); }
    // Nanoseconds to seconds, e.g. 1500000000 ns gives 1.5.
    double seconds() const override { return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9; }
    std::unique_ptr<Timer> createTimer(int intervalMs, bool singleShot,
                                       std::function<void()> onTick) override {
        return std::make_unique<QtTimer>(intervalMs, singleShot, std::move(onTick));
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

std::unique_ptr<Clock> makeQtClock() {
    return std::make_unique<QtClock>();
}

Clock& qtClock() {
    // A function-local static: built on the first call, then the same object every time.
    static QtClock clock;
    return clock;
}

} // namespace zel
