// The clock of a test that runs its timing checks on either clock: the
// manual clock, where time moves only when the test moves it, or the real
// one, which the test waits for with the event loop running. Tests use the
// manual clock; one real-time case per timing rule runs on the real one.
#pragma once

#include "shared/Clock.h"
#include "testsupport/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <memory>

namespace zeltest {

class TestClock {
public:
    enum Kind { kManual, kReal };
    explicit TestClock(Kind kind = kManual)
        : manual_(kind == kManual ? std::make_unique<ManualClock>() : nullptr) {}

    zel::Clock& clock() { return manual_ ? static_cast<zel::Clock&>(*manual_) : zel::qtClock(); }
    bool manual() const { return manual_ != nullptr; }
    double nowMs() { return clock().seconds() * 1000.0; }

    // Moves time on by ms: the manual clock jumps, firing the timers that
    // fall due on the way; on the real clock the event loop runs until ms
    // have passed. Either way, events posted meanwhile are handled.
    void advance(int64_t ms) {
        if (manual_) {
            manual_->advance(ms);
            QCoreApplication::processEvents();
            return;
        }
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (waited.elapsed() < ms);
    }

private:
    std::unique_ptr<ManualClock> manual_;
};

} // namespace zeltest
