// A clock for tests: time stands still until advance() moves it, and the
// timers that fall due on the way fire in time order.
#pragma once

#include "shared/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeltest {

class ManualClock : public zel::Clock {
public:
    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    // A timer may outlive its clock: a socket the session let go is deleted
    // later by the event loop, after the test that owned the clock ended.
    ~ManualClock() override {
        for (Timer* t : timers_)
            t->clock = nullptr;
    }

    double seconds() const override { return static_cast<double>(nowMs_) / 1000.0; }
    int64_t nowMs() const { return nowMs_; }

    std::unique_ptr<zel::Timer> createTimer(int intervalMs, bool singleShot,
                                            std::function<void()> onTick) override {
        auto t = std::make_unique<Timer>(*this, intervalMs, singleShot, std::move(onTick));
        timers_.push_back(t.get());
        return t;
    }

    // Moves time forward by ms, firing every timer that falls due, in order.
    void advance(int64_t ms) {
        const int64_t end = nowMs_ + ms;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : timers_) {
                if (t->active && t->dueMs <= end && (!next || t->dueMs < next->dueMs))
                    next = t;
            }
            if (!next)
                break;
            nowMs_ = std::max(nowMs_, next->dueMs);
            next->fire();
        }
        nowMs_ = end;
    }
    void advance(std::chrono::milliseconds d) { advance(static_cast<int64_t>(d.count())); }

private:
    struct Timer : zel::Timer {
        Timer(ManualClock& c, int interval, bool single, std::function<void()> tick)
            : clock(&c), intervalMs(interval), singleShot(single), onTick(std::move(tick)) {}
        ~Timer() override {
            if (!clock)
                return;
            auto& v = clock->timers_;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
        void start() override {
            if (!clock)
                return;
            active = true;
            dueMs = clock->nowMs_ + intervalMs;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }
        void setInterval(int ms) override {
            intervalMs = ms;
            if (active && clock)
                dueMs = clock->nowMs_ + intervalMs;
        }
        int interval() const override { return intervalMs; }
        void fire() {
            if (singleShot)
                active = false;
            else
                dueMs += std::max(intervalMs, 1);
            onTick();
        }
        ManualClock* clock;
        int intervalMs;
        bool singleShot;
        std::function<void()> onTick;
        bool active = false;
        int64_t dueMs = 0;
    };

    int64_t nowMs_ = 0;
    std::vector<Timer*> timers_;
};

} // namespace zeltest
