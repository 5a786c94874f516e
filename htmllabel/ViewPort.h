// The label's viewport: the visible window onto the page. It shows the part
// of the page at the scroll position, and takes all keyboard and mouse
// input of the control; the control does the work.
//
// It tracks the mouse, and takes the keyboard focus when clicked. Its
// tooltip is plain text: markup in it is shown as written.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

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
// The button mask of the buttons: 1 left, 2 right, 4 middle, added
// together; other buttons count for nothing.
int buttonMaskOf(Qt::MouseButtons buttons);

// What the viewport asks of the control it belongs to. None of the calls
// throws.
class ViewportHost {
public:
    // Paints the viewport's whole area.
    virtual void picViewPort_Paint(QPainter& painter) noexcept = 0;
    // A key pressed while the viewport has the focus; true when the control
    // used it.
    virtual bool picViewPort_KeyDown(int KeyCode, int Shift) noexcept = 0;
    // A button pressed or released, or the mouse moved, over the viewport
    // (or dragged beyond it): the button mask (on a move, the buttons
    // held), the shift mask and the position in the viewport's pixels.
    virtual void picViewPort_MouseDown(int16_t Button, int16_t Shift, float x,
                                       float y) noexcept = 0;
    virtual void picViewPort_MouseMove(int16_t Button, int16_t Shift, float x,
                                       float y) noexcept = 0;
    virtual void picViewPort_MouseUp(int16_t Button, int16_t Shift, float x, float y) noexcept = 0;

protected:
    ~ViewportHost() = default;
};

class ViewPort final : public QWidget {
    Q_OBJECT

public:
    ViewPort(ViewportHost& host, QWidget* parent);

    // The tooltip shown while the mouse rests on the viewport; empty for
    // none. Clearing it takes a tooltip of the viewport off the screen.
    const QString& tooltipText() const { return tooltipText_; }
    void setTooltipText(const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ViewportHost& host_;
    QString tooltipText_;
};

} // namespace zel::html
