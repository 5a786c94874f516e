// Reports when the mouse rests over a widget (MouseHover) or leaves it
// (MouseLeave), once per StartMouseTracking, like the desktop's own
// tracking request: a thin event filter on the widget, with the hover time
// on the clock so that tests drive it. Nothing in the program makes one
// yet; it is part of the library for windows that want hover notices.
#pragma once

#include "shared/Clock.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace zel::msg {

class cMouseTrack : public QObject {
    Q_OBJECT
public:
    // How long the mouse must rest for a hover notice.
    static constexpr int kHoverMs = 400;

    explicit cMouseTrack(Clock& clock);
    ~cMouseTrack() override;

    // 0: the desktop's own tracking; 1 and 2 are kept when forced, and
    // behave the same here.
    int Method() const { return method_; }
    // Tracks objTo (after dropping any widget tracked before); eForceMethod
    // -1 chooses the method, 1 or 2 force it.
    void AttachMouseTracking(QWidget* objTo, int eForceMethod = -1);
    // Arms one hover or leave notice.
    void StartMouseTracking();
    void DetachMouseTracking();
    bool Tracking() const { return tracking_; }

    // Buttons: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl; x and y
    // in the widget's pixels.
    std::function<void(int buttons, int shift, int x, int y)> MouseHover;
    std::function<void()> MouseLeave;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hoverTimeUp();

    std::unique_ptr<Timer> hover_;
    QPointer<QWidget> tracked_;
    int method_ = 0;
    bool tracking_ = false;
    QPoint at_;
    int buttons_ = 0;
    int shift_ = 0;
};

} // namespace zel::msg
