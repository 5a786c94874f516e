#include "formprint/PVForm.h"

#include "platform/twips/ScreenTwips.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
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
    // The page box, hidden until the window is first activated.
    page_ = new QLabel(this);
    page_->setObjectName(QStringLiteral("PVPage0"));
    page_->setGeometry(twipsRect(kBoxLeft, kBoxTop, 7575, 7335));
    page_->hide();
    pageSize_ = page_->size();
    updateButtons();
}

// A print dialog still open is a child of the window and goes with it,
// without an answer; the chooser that opened it is not touched here, as its
// plug-in may be gone by now.
PVForm::~PVForm() = default;

// ---- pages ----

void PVForm::setPages(int count, QSize pixels) {
    pageCount_ = std::max(count, 1);
    pageSize_ = pixels;
    kept_.clear();
    if (current_ >= 1)
        showPage(current_);
    else
        updateButtons();
}

void PVForm::dropPage(int page) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->page == page) {
            kept_.erase(it);
            break;
        }
    if (page == current_ && page_->isVisible())
        showPage(current_);
}

std::vector<int> PVForm::keptPages() const {
    std::vector<int> pages;
    for (const Kept& k : kept_)
        pages.push_back(k.page);
    return pages;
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

void PVForm::closeEvent(QCloseEvent* e) {
    // A print dialog still open goes with the window, without an answer.
    chooser_.close();
    QWidget::closeEvent(e);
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
    showPage(std::clamp(current_, 1, pageCount_));
}

// The page from the pages kept, else drawn now (and kept, giving up the
// page shown longest ago).
void PVForm::showPage(int page) {
    current_ = std::clamp(page, 1, pageCount_);
    auto it = std::find_if(kept_.begin(), kept_.end(),
                           [this](const Kept& k) { return k.page == current_; });
    Kept shown;
    if (it != kept_.end()) {
        shown = std::move(*it);
        kept_.erase(it);
    } else {
        shown.page = current_;
        QImage image = callbacks_.drawPage ? callbacks_.drawPage(current_) : QImage();
        if (image.isNull()) {
            image = QImage(pageSize_, QImage::Format_RGB32);
            image.fill(Qt::white);
        }
        shown.pixmap = QPixmap::fromImage(image);
    }
    page_->setPixmap(shown.pixmap);
    page_->resize(pageSize_);
    page_->show();
    kept_.insert(kept_.begin(), std::move(shown));
    if (kept_.size() > kKeptPages)
        kept_.resize(kKeptPages);
    updateButtons();
}

void PVForm::updateButtons() {
    cmdPrev_->setEnabled(current_ > 1);
    cmdNext_->setEnabled(current_ >= 1 && current_ < pageCount_);
}

void PVForm::cmdPrev_Click() {
    if (current_ > 1)
        showPage(current_ - 1);
}

void PVForm::cmdNext_Click() {
    if (current_ >= 1 && current_ < pageCount_)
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
