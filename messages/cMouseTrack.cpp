/*
 * Turns a widget's enter, move, button and leave events into one hover or leave notice for each
 * arming. While armed, each of these events restarts the hover timer and records the position,
 * buttons and modifiers. When the timer runs out, tracking is disarmed and MouseHover fires.
 * AttachMouseTracking must come before StartMouseTracking, which does nothing without a widget.
 */
#include "messages/cMouseTrack.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace zel::msg {

namespace {

// Bit flags as the header lists them; for example, left and middle held together give 1 | 4 = 5.
int buttonFlags(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
           (b & Qt::MiddleButton ? 4 : 0);
}

int shiftFlags(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0);
}

} // namespace

cMouseTrack::cMouseTrack(Clock& clock)
    : hover_(clock.createTimer(kHoverMs, true, [this] { hoverTimeUp(); })) {}

cMouseTrack::~cMouseTrack() {
    DetachMouseTracking();
}

void cMouseTrack::AttachMouseTracking(QWidget* objTo, int eForceMethod) {
    // Any value other than 1 or 2 becomes 0, so the default -1 yields 0.
    method_ = eForceMethod == 1 || eForceMethod == 2 ? eForceMethod : 0;
    // Detaching first stops the timer and takes the filter off any widget tracked before.
    DetachMouseTracking();
    tracked_ = objTo;
    if (tracked_) {
        tracked_->setMouseTracking(true);
        tracked_->installEventFilter(this);
    }
}

void cMouseTrack::StartMouseTracking() {
    if (tracking_ || !tracked_)
        return;
    tracking_ = true;
    // A mouse already over the widget sends no Enter event, so the wait starts now.
    if (tracked_->underMouse())
        hover_->start();
}

void cMouseTrack::DetachMouseTracking() {
    hover_->stop();
    tracking_ = false;
    if (tracked_)
        tracked_->removeEventFilter(this);
    tracked_ = nullptr;
}

void cMouseTrack::hoverTimeUp() {
    if (!tracking_)
        return;
    // Disarming before the call makes the notice fire once per StartMouseTracking.
    tracking_ = false;
    if (MouseHover)
        MouseHover(buttons_, shift_, at_.x(), at_.y());
}

bool cMouseTrack::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tracked_ || !tracking_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        at_ = static_cast<QEnterEvent*>(event)->position().toPoint();
        hover_->start();
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* m = static_cast<QMouseEvent*>(event);
        // The mouse must rest for the whole hover time.
        at_ = m->position().toPoint();
        buttons_ = buttonFlags(m->buttons());
        shift_ = shiftFlags(m->modifiers());
        hover_->start();
        break;
    }
    case QEvent::Leave:
        hover_->stop();
        tracking_ = false;
        if (MouseLeave)
            MouseLeave();
        break;
    default:
        break;
    }
    // No event is consumed here, so the widget still gets all its events.
    return QObject::eventFilter(watched, event);
}

} // namespace zel::msg
