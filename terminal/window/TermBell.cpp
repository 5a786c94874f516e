/*
 * Implements the bell: ring starts the timer only while active_ allows it and no timer is running,
 * so a burst of bell bytes gives one 900 Hz, 250 ms beep when the timer fires.
 */
#include "terminal/window/TermBell.h"

#include "plugin-interfaces/ErrorBoundary.h"

#include <QApplication>

namespace zel::term {

TermBell::TermBell(zel::Clock& clock, std::function<bool()> active)
    : active_(std::move(active)), beeper_([](int, int) { QApplication::beep(); }) {
    // The callback runs inside the error boundary, so an error raised while beeping does not
    // escape into the clock.
    timer_ = clock.createTimer(
        kBeepDelayMs, true, [this] { zel::resumeAfterError("frmTerm", [this] { timerFired(); }); });
}

void TermBell::ring() {
    if (active_() && !timer_->isActive()) {
        timer_->start();
    }
}

void TermBell::timerFired() {
    timer_->stop();
    beep(900, 250);
}

void TermBell::beep(int hz, int ms) const {
    if (beeper_) {
        beeper_(hz, ms);
    }
}

void TermBell::stop() {
    timer_->stop();
}

} // namespace zel::term
