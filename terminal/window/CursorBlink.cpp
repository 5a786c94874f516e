/*
 * Keeps the cursor block's drawn state and asks the window to repaint the affected rectangles. A
 * timer started in the constructor calls blinkTick, which toggles the cursor unless it is busy or
 * disabled.
 */
#include "terminal/window/CursorBlink.h"

#include <QWidget>

namespace zel::term {

CursorBlink::CursorBlink(zel::Clock& clock, QWidget& window, std::function<QRect()> area,
                         std::function<bool()> paintOn)
    : window_(window), area_(std::move(area)), paintOn_(std::move(paintOn)) {
    timer_ = clock.createTimer(kBlinkMs, false, [this] { blinkTick(); });
    timer_->start();
}

void CursorBlink::refresh() {
    // The old rectangle is repainted too, so a moved block leaves no trace behind.
    window_.update(shownAt_);
    shownAt_ = area_();
    window_.update(shownAt_);
}

void CursorBlink::on() {
    drawn_ = true;
    if (paintOn_()) {
        refresh();
    }
}

void CursorBlink::off() {
    if (drawn_ && paintOn_()) {
        window_.update(shownAt_);
    }
    drawn_ = false;
}

void CursorBlink::toggle() {
    if (drawn_) {
        off();
    } else {
        on();
    }
}

void CursorBlink::blinkTick() {
    if (enabled_ && !busy_) {
        toggle();
    }
}

void CursorBlink::turnOnOff(bool on) {
    if (on) {
        timer_->start();
        // Restarting the blink draws the cursor at once only if it was held drawn.
        if (held_) {
            this->on();
        }
    } else {
        timer_->stop();
    }
}

void CursorBlink::hold(bool hold) {
    if (hold) {
        // held_ must read drawn_ before off() clears it.
        held_ = drawn_;
        off();
    } else if (held_) {
        on();
    }
}

} // namespace zel::term
