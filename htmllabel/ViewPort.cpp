/*
 * A Qt widget that sends its painting, key, mouse and tooltip events to a host, turning Qt keys,
 * modifiers and buttons into the host's integer codes and bit masks. Mouse tracking is on, so
 * moves are reported with no button held. With click focus, key presses arrive only after the
 * widget has been clicked.
 */
#include "htmllabel/ViewPort.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

namespace zel::html {

// Maps six navigation keys to the host's codes. Any other key gives 0, which keyPressEvent hands
// on without asking the host.
int keyCodeOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_PageUp:
        return kKeyPageUp;
    case Qt::Key_PageDown:
        return kKeyPageDown;
    case Qt::Key_End:
        return kKeyEnd;
    case Qt::Key_Home:
        return kKeyHome;
    case Qt::Key_Up:
        return kKeyUp;
    case Qt::Key_Down:
        return kKeyDown;
    default:
        return 0;
    }
}

// Shift is 1, Control 2 and Alt 4, so Shift+Alt gives 5.
int shiftMaskOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// Left is 1, right 2 and middle 4. Any other button adds nothing to the mask.
int buttonMaskOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

namespace {

struct MouseArgs {
    int16_t button;
    int16_t shift;
    float x;
    float y;
};

// The position is relative to the widget and keeps its fractional part.
MouseArgs mouseArgs(const QMouseEvent& event, Qt::MouseButtons buttons) {
    const QPointF p = event.position();
    return {static_cast<int16_t>(buttonMaskOf(buttons)),
            static_cast<int16_t>(shiftMaskOf(event.modifiers())), static_cast<float>(p.x()),
            static_cast<float>(p.y())};
}

} // namespace

ViewPort::ViewPort(ViewportHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void ViewPort::setTooltipText(const QString& text) {
    // A tooltip on screen is hidden only when the text is being cleared.
    if (text.isEmpty() && !tooltipText_.isEmpty() && QToolTip::isVisible())
        QToolTip::hideText();
    tooltipText_ = text;
}

// The tooltip is shown as rich text made from the plain text, so that
// whatever the text holds is shown as written and never read as markup.
bool ViewPort::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // With no text, any tooltip shown is hidden. Returning true in both branches keeps QWidget
    // from handling the event again.
    if (tooltipText_.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           Qt::convertFromPlainText(tooltipText_, Qt::WhiteSpaceNormal), this);
    }
    return true;
}

void ViewPort::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    host_.picViewPort_Paint(painter);
}

void ViewPort::keyPressEvent(QKeyEvent* event) {
    const int code = keyCodeOf(event->key());
    // A key is accepted only if it has a code and the host reports that it handled it.
    if (code != 0 && host_.picViewPort_KeyDown(code, shiftMaskOf(event->modifiers())))
        event->accept();
    else
        QWidget::keyPressEvent(event); // on to the window around
}

// A press reports the button that went down, a release the one that came
// up, a move the buttons held.
void ViewPort::mousePressEvent(QMouseEvent* event) {
    const MouseArgs a = mouseArgs(*event, event->button());
    host_.picViewPort_MouseDown(a.button, a.shift, a.x, a.y);
}

void ViewPort::mouseMoveEvent(QMouseEvent* event) {
    const MouseArgs a = mouseArgs(*event, event->buttons());
    host_.picViewPort_MouseMove(a.button, a.shift, a.x, a.y);
}

void ViewPort::mouseReleaseEvent(QMouseEvent* event) {
    const MouseArgs a = mouseArgs(*event, event->button());
    host_.picViewPort_MouseUp(a.button, a.shift, a.x, a.y);
}

} // namespace zel::html
