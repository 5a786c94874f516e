// The monotonic clock and the timers of the program and the plug-ins,
// behind a small interface so that tests run the one-, three-, twenty- and
// sixty-second rules, a cursor's blink or a display frame in milliseconds
// on a manual clock (testsupport/ManualClock.h) instead of waiting for them.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace zel {

class Timer {
public:
    virtual ~Timer() = default;
    // Starts (or restarts) counting the interval from now.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // A running timer starts counting the new interval from now.
    virtual void setInterval(int intervalMs) = 0;
    virtual int interval() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since some fixed point; never wall-clock time.
    virtual double seconds() const = 0;
    // A timer that calls onTick every intervalMs once started; a single-shot
    // timer stops itself before its one call. Created stopped.
    virtual std::unique_ptr<Timer> createTimer(int intervalMs, bool singleShot,
                                               std::function<void()> onTick) = 0;
};

// A bound in whole milliseconds for a timer or a time-out that takes an
// int: at least 1, and at most 2^30 (about twelve days) whatever the bound.
inline int boundMs(std::chrono::milliseconds bound) {
    return int(std::clamp<std::chrono::milliseconds::rep>(bound.count(), 1, 1 << 30));
}

// The real clock: QTimer and a monotonic elapsed timer on the Qt event loop.
std::unique_ptr<Clock> makeQtClock();

// One real clock for the whole library or program that asks for it, made
// on first use.
Clock& qtClock();

} // namespace zel
