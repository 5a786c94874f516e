// The terminal window's bell: one beep per burst of bell bytes. The first
// bell of a burst starts a short timer on the window's clock, which beeps
// once when it runs out.
#pragma once

#include "shared/Clock.h"

#include <functional>
#include <memory>

namespace zel::term {

class TermBell {
public:
    static constexpr int kBeepDelayMs = 100;
    // What sounds a beep (the desktop's beep by default; tests count them).
    using Beeper = std::function<void(int hz, int ms)>;
    // A bell rings only while active() says so (a window the user closed
    // keeps taking the host's bytes, silently).
    TermBell(zel::Clock& clock, std::function<bool()> active);

    // A bell byte: starts the timer unless one is running.
    void ring();
    // The timer ran out: one beep.
    void timerFired();
    // A beep now, as the window's other sounds (a paste without text).
    void beep(int hz, int ms) const;
    // Forgets a bell waiting for its timer.
    void stop();

    void setBeeper(Beeper beeper) { beeper_ = std::move(beeper); }
    zel::Timer& timer() { return *timer_; }

private:
    std::function<bool()> active_;
    Beeper beeper_;
    std::unique_ptr<zel::Timer> timer_;
};

} // namespace zel::term
