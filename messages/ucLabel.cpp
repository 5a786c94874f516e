/*
 * Draws rows supplied by a host in a child viewport, with a vertical scroll bar. PaintRows is the
 * one path that lays out, clears and refills shown_ by calling onGetLine for each row from
 * topRow_; the viewport's paint filter then draws shown_. Starting, clearing, refreshing, resizing
 * and scroll bar changes all end in PaintRows, while started_ decides whether rows are asked for
 * at all. Keys and the wheel become scroll bar actions, so every scroll reaches VScroll1_Change
 * through valueChanged.
 */
#include "messages/ucLabel.h"

#include "messages/MListView.h"
#include "messages/MsgSupport.h"
#include "platform/colours/SystemColours.h"
#include "shared/ZelError.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace zel::msg {

namespace {

// Measuring every capital gives one row height whatever text a row holds.
const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

} // namespace

ucLabel::ucLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ucLabel"));
    // A click on the rows or Tab gives the viewer the keys that scroll it.
    setFocusPolicy(Qt::StrongFocus);
    picViewPort_ = new QWidget(this);
    picViewPort_->setObjectName(QStringLiteral("picViewPort"));
    QPalette pal = picViewPort_->palette();
    pal.setColor(QPalette::Window, colours::toQColor(colours::systemColour(colours::kWindow)));
    pal.setColor(QPalette::WindowText,
                 colours::toQColor(colours::systemColour(colours::kWindowText)));
    picViewPort_->setPalette(pal);
    picViewPort_->setAutoFillBackground(true);
    // The viewport's paint events are handled in eventFilter, which draws shown_.
    picViewPort_->installEventFilter(this);
    VScroll1_ = new QScrollBar(Qt::Vertical, this);
    VScroll1_->setObjectName(QStringLiteral("VScroll1"));
    // A range of 0..0 holds until StartDisplay sets 1..count.
    VScroll1_->setRange(0, 0);
    HScroll1_ = new QScrollBar(Qt::Horizontal, this);
    HScroll1_->setObjectName(QStringLiteral("HScroll1"));
    HScroll1_->setRange(0, 0);
    connect(VScroll1_, &QScrollBar::valueChanged, this, [this](int v) {
        // Nothing may leave a slot: a failing host or paint is traced.
        resumeAfterError("ucLabel", "VScroll1_Change", [&] { VScroll1_Change(v); });
    });
    layoutChildren();
}

int ucLabel::lineHeight() const {
    return QFontMetrics(picViewPort_->font()).boundingRect(kAlphabet).height();
}

int ucLabel::viewportHeight() const {
    // Uses the bar's size hint rather than its geometry, so the result is right before the bar is
    // laid out.
    return std::max(0, height() - HScroll1_->sizeHint().height());
}

int16_t ucLabel::MaxLinesOnScreen() const {
    const int h = lineHeight();
    // A zero height would otherwise divide by zero.
    if (h <= 0)
        return 0;
    // Rounds half to even: 10.5 lines give 10 rows, 11.5 give 12, and 10.6 give 11.
    return static_cast<int16_t>(roundHalfEven(static_cast<double>(viewportHeight()) / h));
}

void ucLabel::layoutChildren() {
    const int vw = VScroll1_->sizeHint().width();
    const int hh = HScroll1_->sizeHint().height();
    VScroll1_->setGeometry(width() - vw, 0, vw, std::max(0, height() - hh));
    HScroll1_->setGeometry(0, height() - hh, std::max(0, width() - vw), hh);
    picViewPort_->setGeometry(0, 0, VScroll1_->x(), HScroll1_->y());
    // A page is the rows wholly in view, so that Page Down brings the first
    // row not wholly seen to the top.
    const int h = lineHeight();
    VScroll1_->setPageStep(h > 0 ? std::max(1, picViewPort_->height() / h) : 1);
}

void ucLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
    resumeAfterError("ucLabel", "resize: PaintRows", [&] { PaintRows(); });
}

void ucLabel::PaintRows() {
    // Layout runs first so MaxLinesOnScreen sees the present size.
    layoutChildren();
    // Clearing and repainting come before the started_ check, so a stopped viewer shows an empty
    // viewport.
    shown_.clear();
    picViewPort_->update();
    const int16_t n = MaxLinesOnScreen();
    if (!started_)
        return;
    // Declared once outside the loop, so a host that leaves text unset repeats the previous row's
    // text, or an empty text for the first row.
    QString text;
    for (int i = 1; i <= n; ++i) {
        const int row = topRow_ + i - 1;
        // With topRow_ 32760 and 10 rows, row 32768 throws here instead of passing a wrapped value
        // to onGetLine.
        if (row > INT16_MAX)
            throw ZelError(kErrOverflow, "Overflow", "ucLabel.PaintRows");
        if (onGetLine)
            onGetLine(static_cast<int16_t>(row), text);
        shown_.push_back(text);
    }
    if (onRowsPainted)
        onRowsPainted();
}

void ucLabel::StartDisplay() {
    int16_t n = 0;
    if (onNumRows)
        onNumRows(n);
    // Setting the range and value must not paint from the old top row.
    inStart_ = true;
    // A count of 0 still gives the range 1..1, so the top row is 1.
    VScroll1_->setRange(1, std::max<int>(1, n));
    VScroll1_->setValue(1);
    inStart_ = false;
    started_ = true;
    // Set here because VScroll1_Change ignored the setValue above.
    topRow_ = 1;
    PaintRows();
}

void ucLabel::ClearDisplay() {
    // Cleared first, so the valueChanged from setValue(0) is ignored and PaintRows only empties
    // the viewport.
    started_ = false;
    topRow_ = 0;
    VScroll1_->setRange(0, 0);
    VScroll1_->setValue(0);
    PaintRows();
}

void ucLabel::RefreshDisplay() {
    PaintRows();
}

void ucLabel::VScroll1_Change(int value) {
    if (!started_ || inStart_)
        return;
    // The value stays within 1..count as set by StartDisplay, so it fits in int16_t.
    topRow_ = static_cast<int16_t>(value);
    PaintRows();
}

// The wheel over the rows turns the scroll bar, as it does over a text box.
void ucLabel::wheelEvent(QWheelEvent* event) {
    QCoreApplication::sendEvent(VScroll1_, event);
}

void ucLabel::keyPressEvent(QKeyEvent* event) {
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Up:
        action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        action = QAbstractSlider::SliderToMaximum;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // triggerAction clamps to the range, so End then Page Down with 100 rows stays at 100.
    VScroll1_->triggerAction(action);
}

bool ucLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picViewPort_ && event->type() == QEvent::Paint) {
        QPainter p(picViewPort_);
        p.setPen(picViewPort_->palette().color(QPalette::WindowText));
        const QFontMetrics fm(picViewPort_->font());
        const int h = lineHeight();
        for (size_t i = 0; i < shown_.size(); ++i)
            p.drawText(0, static_cast<int>(i) * h + fm.ascent(), shown_[i]);
        // Returning true ends handling of the paint event here.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zel::msg
