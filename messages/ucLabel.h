// A viewer of a virtual list of text rows: it keeps no text, but asks the
// window hosting it for the number of rows (onNumRows) and for the text of
// each visible row (onGetLine), and prints them one under the other with a
// vertical scroll bar to move through them.
//
// Rows are asked for whether or not they exist: a host answers rows beyond
// its count with an empty text. Every start, scroll, resize and refresh
// asks again for every visible row, and then raises onRowsPainted so that a
// host can fetch the rows it lacks.
//
// The rows scroll as a text does: with the scroll bar, the mouse wheel over
// the viewer, and (once a click or Tab gives the viewer the focus) the Up
// and Down keys by a row, Page Up and Page Down by the rows wholly in view,
// Home and End to the first and the last row.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QScrollBar;

namespace zel::msg {

class ucLabel : public QWidget {
    Q_OBJECT
public:
    explicit ucLabel(QWidget* parent = nullptr);

    // The host sets n (starting at 0) to the number of rows.
    std::function<void(int16_t& n)> onNumRows;
    // The host sets text to row's text (row 1-based). Within one repaint the
    // same text is passed for every row, starting empty.
    std::function<void(int16_t row, QString& text)> onGetLine;
    // After the visible rows were asked for (only while started).
    std::function<void()> onRowsPainted;

    void StartDisplay();
    void ClearDisplay();
    int16_t MaxLinesOnScreen() const;
    void RefreshDisplay();

    // The height of a row in pixels: that of the alphabet in the viewport's
    // font.
    int lineHeight() const;
    // The viewport's height as laid out for the control's present size
    // (also before a hidden control got its resize event).
    int viewportHeight() const;
    bool started() const { return started_; }
    int16_t topRow() const { return topRow_; }
    // The texts printed, from the top of the viewport.
    const std::vector<QString>& shownRows() const { return shown_; }
    QWidget& viewPort() { return *picViewPort_; }
    QScrollBar& verticalBar() { return *VScroll1_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PaintRows();
    void VScroll1_Change(int value);
    void layoutChildren();

    QWidget* picViewPort_;
    QScrollBar* VScroll1_;
    QScrollBar* HScroll1_;
    bool started_ = false;
    int16_t topRow_ = 0;
    bool inStart_ = false;
    std::vector<QString> shown_;
};

} // namespace zel::msg
