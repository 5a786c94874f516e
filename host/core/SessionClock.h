// Timers and the clock of the session, behind a small interface so that
// tests can run the one-, three-, twenty- and sixty-second rules in
// milliseconds (see tests/support/ManualClock.h).
#pragma once

#include <functional>
#include <memory>

namespace zel {

class SessionTimer {
public:
    virtual ~SessionTimer() = default;
    // Starts (or restarts) counting the interval from now.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class SessionClock {
public:
    virtual ~SessionClock() = default;
    // Monotonic seconds since some fixed point; never wall-clock time.
    virtual double seconds() const = 0;
    // A timer that calls onTick every intervalMs once started; a single-shot
    // timer stops itself before its one call. Created stopped.
    virtual std::unique_ptr<SessionTimer> createTimer(int intervalMs, bool singleShot,
                                                      std::function<void()> onTick) = 0;
};

// The real clock: QTimer and a monotonic elapsed timer on the Qt event loop.
std::unique_ptr<SessionClock> makeQtSessionClock();

} // namespace zel
