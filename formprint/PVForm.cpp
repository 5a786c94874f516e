#include "formprint/PVForm.h"

#include "platform/twips/ScreenTwips.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace zel::formprint {

namespace {

QRect twipsRect(int left, int top, int width, int height) {
    using namespace zel::twips;
    return QRect(pixelsFromTwipsX(left), pixelsFromTwipsY(top), pixelsFromTwipsX(width),
                 pixelsFromTwipsY(height));
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    // The caption keeps the style's margins on both sides when the face is
    // wider than the one the layout was measured with.
    b->resize(b->size().expandedTo(b->sizeHint()));
    return b;
}

} // namespace

PVForm::PVForm(zel::Clock& clock, zel::printchooser::IPrinterChooser& chooser, Callbacks callbacks)
    : chooser_(chooser), callbacks_(std::move(callbacks)) {
    setWindowTitle(QStringLiteral("Printer Prevew"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(zel::twips::pixelsFromTwipsX(kClientWidth), zel::twips::pixelsFromTwipsY(kClientHeight));
    cmdPrev_ = makeButton(this, "cmdPrev", QStringLiteral("<< Previous Page"),
                          twipsRect(240, 120, 1575, 375));
    cmdNext_ = makeButton(this, "cmdNext", QStringLiteral("Next Page >>"),
                          twipsRect(2160, 120, 1575, 375));
    cmdCancel_ =
        makeButton(this, "cmdCancel", QStringLiteral("Cancel"), twipsRect(4080, 120, 1335, 375));
    cmdPrint_ =
        makeButton(this, "cmdPrint", QStringLiteral("Print"), twipsRect(5760, 120, 1575, 375));
    connect(cmdPrev_, &QPushButton::clicked, this, [this] { cmdPrev_Click(); });
    connect(cmdNext_, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdPrint_, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    tmrRefresh_ = clock.createTimer(kRefreshMs, true, [this] { tmrRefresh_Timer(); });
    // Box 0 exists with the window.
    Box first;
    first.label = new QLabel(this);
    first.label->setObjectName(QStringLiteral("PVPage0"));
    first.label->setGeometry(twipsRect(kBoxLeft, kBoxTop, 7575, 7335));
    first.label->hide();
    boxes_.push_back(std::move(first));
    updateButtons();
}

PVForm::~PVForm() {
    // A print dialog still open goes with the window, without an answer.
    chooser_.close();
}

// ---- page boxes ----

zel::draw::DrawTarget& PVForm::prepareBox(int index, QSizeF inches, int dpi,
                                          std::unique_ptr<zel::draw::DrawTarget> target) {
    if (index >= boxCount()) {
        Box b;
        b.label = new QLabel(this);
        b.label->setObjectName(QStringLiteral("PVPage%1").arg(boxCount()));
        b.label->move(boxes_[0].label->pos()); // on top of box 0
        b.label->hide();
        boxes_.push_back(std::move(b));
        index = boxCount() - 1;
    }
    Box& b = boxes_[size_t(index)];
    b.target = std::move(target);
    b.label->resize(int(std::lround(inches.width() * dpi)),
                    int(std::lround(inches.height() * dpi)));
    b.label->hide();
    return *b.target;
}

zel::draw::DrawTarget* PVForm::boxTarget(int index) const {
    return index >= 0 && index < boxCount() ? boxes_[size_t(index)].target.get() : nullptr;
}

void PVForm::removeExtraBoxes() {
    while (boxCount() > 1) {
        delete boxes_.back().label;
        boxes_.pop_back();
    }
}

void PVForm::updateBoxes() {
    for (Box& b : boxes_) {
        QPixmap pixmap(b.label->size());
        pixmap.fill(Qt::white);
        if (b.target && !b.target->pageImages().empty()) {
            QPainter p(&pixmap);
            p.drawImage(QPoint(0, 0), b.target->pageImages().front());
        }
        b.label->setPixmap(pixmap);
    }
}

QSizeF PVForm::innerInches() const {
    return QSizeF(zel::twips::twipsFromPixelsX(width()) / zel::twips::kTwipsPerInch,
                  zel::twips::twipsFromPixelsY(height()) / zel::twips::kTwipsPerInch);
}

void PVForm::showPreview() {
    show();
    raise();
    activateWindow();
    // As the activation that follows does: page 1, also where the window
    // system activates nothing (a window already in front, no window manager).
    Form_Activate();
}

// ---- state ----

QPushButton* PVForm::button(const char* name) const {
    for (QPushButton* b : {cmdPrev_, cmdNext_, cmdCancel_, cmdPrint_})
        if (b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

QLabel* PVForm::box(int index) const {
    return index >= 0 && index < boxCount() ? boxes_[size_t(index)].label : nullptr;
}

bool PVForm::refreshPending() const {
    return tmrRefresh_->isActive();
}

// ---- events ----

bool PVForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        if (fromPrintDialog_)
            fromPrintDialog_ = false; // back from the print dialog: the page stays
        else
            Form_Activate();
    }
    return QWidget::event(e);
}

void PVForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Every resize, the first showing among them, has the pages drawn again
    // half a second later, once.
    if (!tmrRefresh_->isActive())
        tmrRefresh_->start();
}

void PVForm::Form_Activate() {
    showPage(1);
}

void PVForm::tmrRefresh_Timer() {
    tmrRefresh_->stop();
    if (callbacks_.redraw)
        callbacks_.redraw();
    showPage(std::clamp(current_, 1, boxCount()));
}

void PVForm::showPage(int page) {
    for (Box& b : boxes_)
        b.label->hide();
    current_ = std::clamp(page, 1, boxCount());
    boxes_[size_t(current_ - 1)].label->show();
    updateButtons();
}

void PVForm::updateButtons() {
    cmdPrev_->setEnabled(current_ > 1);
    cmdNext_->setEnabled(current_ >= 1 && current_ < boxCount());
}

void PVForm::cmdPrev_Click() {
    if (current_ > 1)
        showPage(current_ - 1);
}

void PVForm::cmdNext_Click() {
    if (current_ < boxCount())
        showPage(current_ + 1);
}

void PVForm::cmdPrint_Click() {
    fromPrintDialog_ = true;
    chooser_.choose(this, [this](std::optional<std::string> name) {
        // Cancelled: nothing is printed and the preview stays as it was.
        if (name && callbacks_.print)
            callbacks_.print(*name);
    });
}

void PVForm::cmdCancel_Click() {
    close();
}

} // namespace zel::formprint
