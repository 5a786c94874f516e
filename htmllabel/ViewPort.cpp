#include "htmllabel/ViewPort.h"

#include <QKeyEvent>
#include <QPainter>

namespace zel::html {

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

int shiftMaskOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

ViewPort::ViewPort(ViewportHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void ViewPort::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    host_.picViewPort_Paint(painter);
}

void ViewPort::keyPressEvent(QKeyEvent* event) {
    const int code = keyCodeOf(event->key());
    if (code != 0 && host_.picViewPort_KeyDown(code, shiftMaskOf(event->modifiers())))
        event->accept();
    else
        QWidget::keyPressEvent(event); // on to the window around
}

} // namespace zel::html
