// How long the user-interface thread is held up, as a user would see it: a
// timer on the event loop ticks every few milliseconds, and the longest time
// between two ticks is the longest freeze. It counts from start(), so a
// call made on the test's thread right after start() counts with it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace zeltest {

class UiProbe {
public:
    static constexpr int kTickMs = 5;
    // The longest gap a test accepts. A call that waits on a silent peer
    // holds the loop for that peer's whole deadline, seconds at least; a
    // loaded machine (a second copy of the suite beside this one) can
    // delay one turn by a good part of a second, so a bound of 100 ms
    // failed runs that held nothing up. What the loop really gives a user
    // is measured in bench/, not asserted here.
    static constexpr qint64 kFrozenMs = 1000;

    UiProbe() {
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest time in milliseconds between the start or a tick and the
    // next tick, the time since the last tick included.
    qint64 longestGapMs() {
        tick();
        return longest_;
    }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace zeltest
