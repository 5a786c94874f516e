// The label's viewport: the visible window onto the page. It shows the part
// of the page at the scroll position, and takes all keyboard (and, later,
// mouse) input of the control; the control does the work.
//
// It tracks the mouse, and takes the keyboard focus when clicked.
#pragma once

#include <QWidget>

class QPainter;

namespace zel::html {

// Key codes the keyboard handler receives, as the control's interface
// numbers them.
constexpr int kKeyPageUp = 33;
constexpr int kKeyPageDown = 34;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;

// The key code of a Qt key among those above; 0 for any other key.
int keyCodeOf(int qtKey);
// The shift mask of the modifiers: 1 Shift, 2 Ctrl, 4 Alt, added together.
int shiftMaskOf(Qt::KeyboardModifiers modifiers);

// What the viewport asks of the control it belongs to. Neither call throws.
class ViewportHost {
public:
    // Paints the viewport's whole area.
    virtual void picViewPort_Paint(QPainter& painter) noexcept = 0;
    // A key pressed while the viewport has the focus; true when the control
    // used it.
    virtual bool picViewPort_KeyDown(int KeyCode, int Shift) noexcept = 0;

protected:
    ~ViewportHost() = default;
};

class ViewPort final : public QWidget {
    Q_OBJECT

public:
    ViewPort(ViewportHost& host, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ViewportHost& host_;
};

} // namespace zel::html
