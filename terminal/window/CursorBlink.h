// The terminal window's cursor: a block drawn over the screen image that
// blinks on the window's clock, is held (hidden, then given back) around
// the host's screen actions, and hides for a moment when text moves it.
// The window draws the block where area() says while drawn() is set; this
// object says which pixels must be painted again.
#pragma once

#include "shared/Clock.h"

#include <QRect>
#include <functional>
#include <memory>

class QWidget;

namespace zel::term {

class CursorBlink {
public:
    static constexpr int kBlinkMs = 300;
    // area: the pixels of the cursor block now; paintOn: whether the
    // window draws at all. The window repaints what changed.
    CursorBlink(zel::Clock& clock, QWidget& window, std::function<QRect()> area,
                std::function<bool()> paintOn);

    void on();
    void off();
    void toggle();
    bool drawn() const { return drawn_; }
    // True hides the cursor, remembering whether it was drawn; False draws
    // it again when it was.
    void hold(bool hold);
    // Whether the next hold(false) draws it (a new screen starts with it).
    void setHeld(bool held) { held_ = held; }
    bool busy() const { return busy_; }
    void setBusy(bool busy) { busy_ = busy; }
    bool enabled() const { return enabled_; }
    // One tick of the blink timer: toggles the cursor unless busy.
    void blinkTick();
    // The host turned the blinking on or off.
    void turnOnOff(bool on);
    // The screen under the cursor was drawn again: the block is shown where
    // the cursor now is.
    void refresh();
    // A byte that moves the cursor or puts a cell hides the cursor until
    // the next blink. One hold serves the screen actions of a whole chunk,
    // so a byte written while it lasts keeps the cursor hidden when the
    // hold ends too. Inlined: it runs after every run of text.
    void textMoved() {
        if (drawn_) {
            off();
        }
        if (busy_) {
            held_ = false;
        }
    }
    zel::Timer& timer() { return *timer_; }

private:
    QWidget& window_;
    std::function<QRect()> area_;
    std::function<bool()> paintOn_;
    bool drawn_ = false;
    bool held_ = false;
    bool busy_ = false;
    bool enabled_ = true;
    QRect shownAt_;
    std::unique_ptr<zel::Timer> timer_;
};

} // namespace zel::term
