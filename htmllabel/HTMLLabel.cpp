#include "htmllabel/HTMLLabel.h"

#include "htmllabel/HandCursor.h"
#include "htmllabel/HtmlText.h"
#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PixelPage.h"
#include "platform/colours/SystemColours.h"
#include "platform/twips/ScreenTwips.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/ZelError.h"

#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace zel::html {

namespace {

constexpr int kErrArrayLocked = 10;

// The scroll bars' thickness in pixels, and their line step.
constexpr int kBarThickness = 17;
constexpr int kLineStep = 10;
// The frame allowances, and the height at or below which the child
// controls are left where they are, in twips.
constexpr double kFrame3D = 60;
constexpr double kFrameFlat = 30;
constexpr double kSmallestArranged = 360;
// How long a released link waits before it is performed, so that the host's
// handler runs after the mouse event is over.
constexpr int kHyperlinkClickMs = 100;

// The current exception as the status a property hands back.
LabelStatus failure() noexcept {
    LayoutFailure f = currentFailure();
    return {f.number, std::move(f.description)};
}

// Runs body: what it returns (nothing: no failure) is the status, and what
// it throws becomes the status instead.
template <class Body> LabelStatus statusOf(Body&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (...) {
        return failure();
    }
}

LabelStatus refusedValue() {
    return {kErrInvalidPropertyValue, "Invalid property value"};
}

// The viewport shows the hourglass while the document loads, and its own
// pointer again afterwards, whatever happened in between.
class WaitPointer {
public:
    explicit WaitPointer(QWidget* w) : w_(w) { w_->setCursor(Qt::WaitCursor); }
    ~WaitPointer() { w_->unsetCursor(); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;

private:
    QWidget* w_;
};

// ---- reading stored values: one that is missing or cannot be read as its
// type takes the default ----

std::optional<int64_t> wholeValue(const QVariant& v) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

int16_t readInteger(const PropertyBag& bag, std::string_view name, int16_t fallback) {
    const auto n = wholeValue(bag.read(name, fallback));
    if (!n || *n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max())
        return fallback;
    return static_cast<int16_t>(*n);
}

Colour readColour(const PropertyBag& bag, std::string_view name, Colour fallback) {
    const auto n = wholeValue(bag.read(name, static_cast<int32_t>(fallback)));
    if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<uint32_t>::max())
        return fallback;
    return static_cast<Colour>(static_cast<uint32_t>(*n));
}

bool readBoolean(const PropertyBag& bag, std::string_view name, bool fallback) {
    const QVariant v = bag.read(name, fallback);
    return v.canConvert<bool>() ? v.toBool() : fallback;
}

float readSingle(const PropertyBag& bag, std::string_view name, float fallback) {
    bool ok = false;
    const float f = bag.read(name, fallback).toFloat(&ok);
    return ok && std::isfinite(f) ? f : fallback;
}

std::string readText(const PropertyBag& bag, std::string_view name, std::string_view fallback) {
    const QVariant v = bag.read(name, QByteArray(fallback.data(), qsizetype(fallback.size())));
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    if (v.typeId() == QMetaType::QString)
        return Codepages::utf8ToCp1252(v.toString().toStdString());
    return std::string(fallback);
}

} // namespace

HTMLLabel::HTMLLabel(QWidget* parent) : HTMLLabel(zel::qtClock(), parent) {}

HTMLLabel::HTMLLabel(zel::Clock& clock, QWidget* parent)
    : HTMLLabel(std::make_unique<PixelPage>(0, 0), clock, parent) {}

HTMLLabel::HTMLLabel(std::unique_ptr<DrawSurface> page, QWidget* parent)
    : HTMLLabel(std::move(page), zel::qtClock(), parent) {}

HTMLLabel::HTMLLabel(std::unique_ptr<DrawSurface> page, zel::Clock& clock, QWidget* parent)
    : QFrame(parent), page_(std::move(page)), drawing_(fields_, *page_, loadImage_),
      layout_(fields_, *page_, loadImage_), client_(new QWidget(this)),
      picViewPort_(new ViewPort(*this, client_)), vscScroll_(new QScrollBar(Qt::Vertical, client_)),
      hscScroll_(new QScrollBar(Qt::Horizontal, client_)), shpCorner_(new QWidget(client_)) {
    // Creation: the fields start at their own values (LabelFields), which
    // differ from the stored defaults for DefaultFontName and EnableTooltips.
    applyControlColour(fields_.mlngBackColor);
    // Until the first refresh both bars are hidden, and so is the corner.
    for (QScrollBar* bar : {vscScroll_, hscScroll_}) {
        bar->setSingleStep(kLineStep);
        bar->setRange(0, 0);
        bar->hide();
    }
    vscScroll_->setGeometry(0, 0, kBarThickness, 0);
    hscScroll_->setGeometry(0, 0, 0, kBarThickness);
    // Dragging a thumb changes the value as it goes: one repaint each time.
    connect(vscScroll_, &QScrollBar::valueChanged, this, [this] { vscScroll_Change(); });
    connect(hscScroll_, &QScrollBar::valueChanged, this, [this] { hscScroll_Change(); });
    shpCorner_->setAutoFillBackground(true);
    shpCorner_->setGeometry(0, 0, kBarThickness, kBarThickness);
    shpCorner_->hide();
    linkPointer_ = handCursor();
    tmrHyperlinkClick_ =
        clock.createTimer(kHyperlinkClickMs, false, [this] { tmrHyperlinkClick_Timer(); });
    applyFrame();
}

HTMLLabel::~HTMLLabel() = default;

std::string HTMLLabel::Version() const {
    return "0.3.0";
}

// A face or size the property has already changes nothing, unless the
// document was not loaded again with it when it was set (loading was
// refused during a pass, or failed).
LabelStatus HTMLLabel::setDefaultFontName(std::string_view strNewVal) noexcept {
    if (strNewVal == fields_.mstrDefaultFontName && !defaultsUnapplied_)
        return {};
    return statusOf([&] {
        fields_.mstrDefaultFontName.assign(strNewVal);
        return loadWithNewDefaults();
    });
}

LabelStatus HTMLLabel::setDefaultFontSize(float sglNewVal) noexcept {
    if (sglNewVal == fields_.msngDefaultFontSize && !defaultsUnapplied_)
        return {};
    fields_.msngDefaultFontSize = sglNewVal;
    return loadWithNewDefaults();
}

LabelStatus HTMLLabel::loadWithNewDefaults() noexcept {
    if (fields_.document.mstrDocumentHTML.empty())
        return {};             // the next document is read with them
    defaultsUnapplied_ = true; // until the document is loaded again
    return statusOf(
        [&] { return setDocumentHTML(std::string(fields_.document.mstrDocumentHTML)); });
}

LabelStatus HTMLLabel::setBackColor(Colour lngNewVal) noexcept {
    return statusOf([&]() -> LabelStatus {
        fields_.mlngBackColor = lngNewVal;
        applyControlColour(lngNewVal);
        HtmlDocument& doc = fields_.document;
        if (doc.mintElementCount() == 0) {
            setPageColour(lngNewVal);
            return {};
        }
        const auto body = static_cast<size_t>(doc.mintBodyIndex);
        if (body < doc.mElements.size() && doc.mElements[body].blnHasBgColor)
            return {}; // the page keeps the document's own colour
        setPageColour(lngNewVal);
        return setDocumentHTML(std::string(doc.mstrDocumentHTML));
    });
}

LabelStatus HTMLLabel::setAppearance(int16_t lngNewVal) noexcept {
    if (lngNewVal != 0 && lngNewVal != 1)
        return refusedValue();
    appearance_ = lngNewVal;
    applyFrame();
    return {};
}

LabelStatus HTMLLabel::setBorderStyle(int16_t lngNewVal) noexcept {
    if (lngNewVal != 0 && lngNewVal != 1)
        return refusedValue();
    borderStyle_ = lngNewVal;
    applyFrame();
    return {};
}

void HTMLLabel::setEnableTooltips(bool blnNewVal) noexcept {
    fields_.mblnEnableTooltips = blnNewVal;
}

void HTMLLabel::setEnableScroll(bool blnNewVal) noexcept {
    fields_.mblnEnableScroll = blnNewVal;
}

void HTMLLabel::setEnableAnchors(bool blnNewVal) noexcept {
    fields_.mblnEnableAnchors = blnNewVal;
}

void HTMLLabel::setUnderlineLinks(bool blnNewVal) noexcept {
    fields_.mblnUnderlineLinks = blnNewVal;
}

void HTMLLabel::setDefaultPadding(int16_t intNewVal) noexcept {
    fields_.mintDefaultPadding = intNewVal;
}

void HTMLLabel::setDefaultSpacing(int16_t intNewVal) noexcept {
    fields_.mintDefaultSpacing = intNewVal;
}

LabelStatus HTMLLabel::setDocumentHTML(std::string_view strNewVal) noexcept {
    // From a LoadImage handler: the pass under way is walking the records.
    if (layingOut_)
        return {kErrArrayLocked, "This array is fixed or temporarily locked"};
    return statusOf([&] {
        LabelStatus status;
        const WaitPointer wait(picViewPort_);
        // The document colours start afresh and the page's font and fore
        // colour return to the defaults. A default size the page refuses is
        // reported, and the document still loads.
        fields_.document.mlngTextColor = kBlack;
        try {
            drawing_.mResetDrawingFont();
        } catch (const LayoutAbort&) {
            status = failure();
        }
        // Normalising, splitting, parsing, repair, links and tree in one go:
        // there is no point at which other window events run. A failure
        // keeps the previous document whole.
        fields_.document = loadDocument(strNewVal, fields_.loadOptions());
        defaultsUnapplied_ = false;
        if (extenderVisible())
            Refresh(true);
        return status;
    });
}

std::string HTMLLabel::DocumentTitle(LabelStatus* status) const noexcept {
    try {
        const auto& elements = fields_.document.mElements;
        if (elements.empty())
            return "Unknown";
        for (size_t i = 0; i + 1 < elements.size(); ++i) {
            if (elements[i].lngKind != kTitle)
                continue;
            // An empty TITLE is followed by its closing tag, not by a text.
            const HTMLElement& next = elements[i + 1];
            return next.blnIsTag ? std::string() : mstrDecodeEntities(next.strText);
        }
        return "Unknown";
    } catch (...) {
        if (status)
            *status = failure();
        return {};
    }
}

void HTMLLabel::Refresh(bool) {
    if (refreshHolds_ > 0) {
        refreshDue_ = true; // made once, when the hold ends
        return;
    }
    if (layingOut_)
        return;
    layingOut_ = true;
    refreshStatus_ = {};
    // Only memory for the page can run out here: the page stays as the
    // passes left it.
    refreshStatus_ = statusOf([&] {
        const WaitPointer wait(picViewPort_);
        // The arrangement takes the bars as the last refresh left them.
        const bool hscWasHidden = hscScroll_->isHidden();
        const bool arranged = UserControl_Resize();
        if (fields_.document.mintElementCount() > 0)
            layOutPage();
        if (fields_.mblnEnableScroll) {
            setUpScrollBars();
            if (arranged)
                fitToTheBarsShown(hscWasHidden);
        } else {
            // The hidden bars keep their values: the view stays where it is.
            vscScroll_->hide();
            hscScroll_->hide();
        }
        picViewPort_->update();
    });
    layingOut_ = false;
}

HTMLLabel::RefreshHold::~RefreshHold() {
    if (--label_.refreshHolds_ > 0 || !label_.refreshDue_)
        return;
    label_.refreshDue_ = false;
    label_.Refresh(true);
}

// Each bar reaches from the top (left) of the page to the last position at
// which the viewport still shows page, a viewport's length a page step. The
// page bound keeps a page at most 32,767 pixels taller and 8,192 pixels
// wider than its viewport, so both maxima are 16-bit values. A bar with
// nothing to scroll is hidden.
void HTMLLabel::setUpScrollBars() {
    const int viewHeight = picViewPort_->height();
    const int viewWidth = picViewPort_->width();
    int32_t vMax = 0;
    int32_t hMax = 0;
    if (fields_.document.mintElementCount() >= 1) {
        vMax = fields_.mlngPageHeight - viewHeight;
        hMax = fields_.mlngPageWidth - viewWidth;
    }
    vscScroll_->setPageStep(viewHeight);
    hscScroll_->setPageStep(viewWidth);
    for (auto [bar, max] : {std::pair{vscScroll_, vMax}, std::pair{hscScroll_, hMax}}) {
        if (max >= 1) {
            bar->setRange(0, max);
            bar->show();
            bar->setEnabled(true);
        } else {
            bar->setRange(0, 0);
            bar->setEnabled(false);
            bar->hide();
        }
        bar->setValue(0);
    }
}

// The horizontal bar takes its height off the viewport: when it came or went
// with this page, the child controls are arranged again and the page laid
// out for the viewport's new height, once (the viewport's width, and so the
// page's width and the horizontal bar, stay as they are). Only the vertical
// bar coming or going moves nothing but the horizontal bar's end.
void HTMLLabel::fitToTheBarsShown(bool hscWasHidden) {
    if (hscScroll_->isHidden() != hscWasHidden) {
        UserControl_Resize();
        if (fields_.document.mintElementCount() > 0)
            layOutPage();
        setUpScrollBars();
    }
    hscScroll_->resize(hscLength(), kBarThickness);
}

// The page is laid out at the viewport's size first; the painting pass runs
// on a page of the measured size, or of the viewport's size when all labels'
// pages would pass their budget, and the page size then says what the page
// holds.
void HTMLLabel::layOutPage() {
    const PageSize viewport{picViewPort_->width(), picViewPort_->height()};
    layout_.setViewport(viewport);
    layout_.mLayoutDocument(false);
    const PageSize measured{fields_.mlngPageWidth, fields_.mlngPageHeight};
    const PageSize image = pageImageSize(page_->share(), viewport, measured);
    page_->resize(image.width, image.height);
    layout_.mLayoutDocument(true);
    fields_.mlngPageWidth = std::min(fields_.mlngPageWidth, page_->scaleWidth());
    fields_.mlngPageHeight = std::min(fields_.mlngPageHeight, page_->scaleHeight());
}

std::string HTMLLabel::mstrTagID(std::string_view strTag) const {
    return zel::html::mstrTagID(strTag);
}

int16_t HTMLLabel::mintExtractTagAttributes(std::string_view strTag) noexcept {
    try {
        return zel::html::mintExtractTagAttributes(strTag, fields_.document.mstrAttrs);
    } catch (...) {
        // No attributes, as for a tag without any; the failure is recorded.
        zel::reportCurrentErrorOnce("HTMLLabel.mintExtractTagAttributes");
        return 0;
    }
}

void HTMLLabel::mBuildHierarchy() noexcept {
    zel::resumeAfterError("HTMLLabel.mBuildHierarchy", [&] { fields_.document.mBuildHierarchy(); });
}

void HTMLLabel::setLoadImage(LoadImageHandler handler) {
    loadImage_ = std::move(handler);
}

void HTMLLabel::setHostMethods(HostMethodHandler handler) {
    hostMethods_ = std::move(handler);
}

void HTMLLabel::readProperties(const PropertyBag& bag) noexcept {
    // Only memory can run out here; the settings read so far stay.
    zel::resumeAfterError("HTMLLabel.ReadProperties", [&] {
        const int16_t appearance = readInteger(bag, "Appearance", 1);
        appearance_ = appearance == 0 || appearance == 1 ? appearance : 1;
        const int16_t border = readInteger(bag, "BorderStyle", 1);
        borderStyle_ = border == 0 || border == 1 ? border : 1;
        applyFrame();
        const Colour back = readColour(bag, "BackColor", kSystemButtonFace);
        fields_.mlngBackColor = back;
        fields_.document.mlngPageColor = back;
        applyControlColour(back);
        page_->setBackColor(back);
        fields_.mblnEnableAnchors = readBoolean(bag, "EnableAnchors", false);
        fields_.mblnEnableScroll = readBoolean(bag, "EnableScroll", false);
        fields_.mblnEnableTooltips = readBoolean(bag, "EnableTooltips", true);
        fields_.mstrDefaultFontName = readText(bag, "DefaultFontName", "MS Sans Serif");
        fields_.msngDefaultFontSize = readSingle(bag, "DefaultFontSize", 10);
        fields_.mblnUnderlineLinks = readBoolean(bag, "UnderlineLinks", true);
        fields_.mintDefaultPadding = readInteger(bag, "DefaultPadding", 4);
        fields_.mintDefaultSpacing = readInteger(bag, "DefaultSpacing", 4);
    });
}

void HTMLLabel::writeProperties(PropertyBag& bag) const noexcept {
    // Only memory can run out here; what was written stays.
    zel::resumeAfterError("HTMLLabel.WriteProperties", [&] {
        const auto& f = fields_;
        bag.write("Appearance", QVariant::fromValue<int16_t>(appearance_));
        bag.write("BorderStyle", QVariant::fromValue<int16_t>(borderStyle_));
        bag.write("BackColor", QVariant::fromValue<int32_t>(static_cast<int32_t>(f.mlngBackColor)));
        bag.write("EnableAnchors", f.mblnEnableAnchors);
        bag.write("EnableScroll", f.mblnEnableScroll);
        bag.write("EnableTooltips", f.mblnEnableTooltips);
        bag.write("DefaultFontName", QByteArray(f.mstrDefaultFontName.data(),
                                                qsizetype(f.mstrDefaultFontName.size())));
        bag.write("DefaultFontSize", QVariant::fromValue<float>(f.msngDefaultFontSize));
        bag.write("UnderlineLinks", f.mblnUnderlineLinks);
        bag.write("DefaultPadding", QVariant::fromValue<int16_t>(f.mintDefaultPadding));
        bag.write("DefaultSpacing", QVariant::fromValue<int16_t>(f.mintDefaultSpacing));
    });
}

void HTMLLabel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeClient();
    // Out of memory for a new page: the old one stays.
    zel::resumeAfterError("HTMLLabel.UserControl_Resize", [&] { UserControl_Resize(); });
}

// W and H are the outer size, frame included; the allowance b stands for
// the frame, so that the bars end inside it. The page always leaves room
// for the vertical bar while scrolling is on, shown or not; the bars keep
// the visibility the last refresh gave them. A size change does not lay
// the page out again: the page keeps its layout until the next refresh.
bool HTMLLabel::UserControl_Resize() {
    using namespace zel::twips;
    const int W = width();
    const int H = height();
    if (window()->isMinimized() || H <= pixelsFromTwipsY(kSmallestArranged))
        return false;
    if (fields_.mblnEnableScroll) {
        const double b = appearance_ == 1 ? kFrame3D : kFrameFlat;
        const int bx = pixelsFromTwipsX(b);
        const int by = pixelsFromTwipsY(b);
        const int barLeft = W - kBarThickness - bx;
        const int barTop = vscScroll_->y();
        const int barHeight = H - barTop - by - (hscScroll_->isHidden() ? 0 : hscScroll_->height());
        vscScroll_->setGeometry(barLeft, barTop, kBarThickness, std::max(barHeight, 0));
        hscScroll_->setGeometry(hscScroll_->x(), barHeight, hscLength(), kBarThickness);
        page_->resize(barLeft - picViewPort_->x(), barHeight);
        picViewPort_->resize(std::max(page_->scaleWidth(), 0), std::max(page_->scaleHeight(), 0));
        vscScroll_->setValue(0);
        hscScroll_->setValue(0);
        shpCorner_->move(barLeft, barHeight);
        shpCorner_->show();
        shpCorner_->raise();
    } else {
        const double b = appearance_ == 1 ? kFrameFlat : 0;
        page_->resize(W - pixelsFromTwipsX(b), H - pixelsFromTwipsY(b));
        picViewPort_->resize(page_->scaleWidth(), page_->scaleHeight());
        shpCorner_->hide();
    }
    return true;
}

int HTMLLabel::hscLength() const {
    return std::max(vscScroll_->isHidden() ? width() : vscScroll_->x(), 0);
}

void HTMLLabel::vscScroll_Change() {
    if (fields_.document.mintElementCount() > 0)
        picViewPort_->update();
}

void HTMLLabel::hscScroll_Change() {
    if (fields_.document.mintElementCount() > 0)
        picViewPort_->update();
}

// One copy of the viewport's area from the page at the scroll position:
// whatever the page holds there is what the user sees.
void HTMLLabel::picViewPort_Paint(QPainter& painter) noexcept {
    const QImage* pixels = page_->pixels();
    if (!pixels || pixels->isNull())
        return;
    painter.drawImage(QPoint(0, 0), *pixels,
                      QRect(hscScroll_->value(), vscScroll_->value(), picViewPort_->width(),
                            picViewPort_->height()));
}

// Only the vertical position moves: by the line step, only when the result
// stays within the range; by the page step, up to the range's end; to
// either end with Ctrl+Home and Ctrl+End. Each change repaints.
bool HTMLLabel::picViewPort_KeyDown(int KeyCode, int Shift) noexcept {
    if (!fields_.mblnEnableScroll)
        return false;
    QScrollBar& bar = *vscScroll_;
    const int v = bar.value();
    const int lo = bar.minimum();
    const int hi = bar.maximum();
    const int line = bar.singleStep();
    const int page = bar.pageStep();
    const bool ctrl = (Shift & 2) != 0;
    switch (KeyCode) {
    case kKeyUp:
        if (v > lo && v - line >= lo)
            bar.setValue(v - line);
        return true;
    case kKeyDown:
        if (v < hi && v + line <= hi)
            bar.setValue(v + line);
        return true;
    case kKeyPageUp:
        if (v > lo)
            bar.setValue(v - page < lo ? lo : v - page);
        return true;
    case kKeyPageDown:
        if (v < hi)
            bar.setValue(v + page > hi ? hi : v + page);
        return true;
    case kKeyHome:
        if (ctrl)
            bar.setValue(lo);
        return ctrl;
    case kKeyEnd:
        if (ctrl)
            bar.setValue(hi);
        return ctrl;
    default:
        return false;
    }
}

// ---- the mouse and links ----

namespace {

// A viewport position in twips, as the mouse events carry it.
float twipsAcross(float pixels) {
    return static_cast<float>(zel::twips::twipsFromPixelsX(pixels));
}
float twipsDown(float pixels) {
    return static_cast<float>(zel::twips::twipsFromPixelsY(pixels));
}

QString shownText(const std::string& cp1252) {
    return QString::fromStdString(Codepages::cp1252ToUtf8(cp1252));
}

} // namespace

// A press is reported wherever it is, on a link too.
void HTMLLabel::picViewPort_MouseDown(int16_t Button, int16_t Shift, float x, float y) noexcept {
    resumeAfterError("picViewPort_MouseDown",
                     [&] { emit MouseDown(Button, Shift, twipsAcross(x), twipsDown(y)); });
}

// Over a link (one with a target) the pointer is the hand and the tooltip
// the link's title, else its target; the host hears nothing. Elsewhere the
// arrow, no tooltip, and MouseMove.
void HTMLLabel::picViewPort_MouseMove(int16_t Button, int16_t Shift, float x, float y) noexcept {
    const char* const source = "picViewPort_MouseMove";
    const auto raise = [&] { emit MouseMove(Button, Shift, twipsAcross(x), twipsDown(y)); };
    if (!fields_.mblnEnableAnchors) {
        resumeAfterError(source, raise);
        return;
    }
    int16_t link = -1;
    resumeAfterError(source, [&] { link = linkUnderPointer(x, y); });
    if (link >= 0) {
        resumeAfterError(source, [&] { picViewPort_->setCursor(linkPointer_); });
        resumeAfterError(source, [&] {
            if (!fields_.mblnEnableTooltips)
                return;
            const HTMLElement& rec = fields_.document.mElements.at(static_cast<size_t>(link));
            picViewPort_->setTooltipText(
                shownText(rec.strTitle.empty() ? rec.strHref : rec.strTitle));
        });
        return;
    }
    resumeAfterError(source, [&] { picViewPort_->setCursor(Qt::ArrowCursor); });
    resumeAfterError(source, [&] { picViewPort_->setTooltipText(QString()); });
    resumeAfterError(source, raise);
}

// A release on a link (edges included) either jumps to a named element, or
// leaves the link for the timer to perform; the host hears no MouseUp. The
// first box hit decides, even that of a link without a target, which then
// counts as no link.
void HTMLLabel::picViewPort_MouseUp(int16_t Button, int16_t Shift, float x, float y) noexcept {
    const char* const source = "picViewPort_MouseUp";
    const auto raise = [&] { emit MouseUp(Button, Shift, twipsAcross(x), twipsDown(y)); };
    if (!fields_.mblnEnableAnchors) {
        resumeAfterError(source, raise);
        return;
    }
    int16_t link = -1;
    resumeAfterError(source, [&] { link = linkReleasedOn(x, y); });
    if (link < 0) {
        resumeAfterError(source, raise);
        return;
    }
    std::string href;
    resumeAfterError(source, [&] { href = fields_.document.mElements.at(size_t(link)).strHref; });
    if (fields_.mblnEnableScroll && !href.empty() && href.front() == '#') {
        jumpToName(std::string_view(href).substr(1));
        return;
    }
    // A second release before the tick replaces the target; the tick still
    // comes 100 ms after the first.
    resumeAfterError(source, [&] {
        fields_.mstrClickHref = std::move(href);
        if (!tmrHyperlinkClick_->isActive())
            tmrHyperlinkClick_->start();
    });
}

int16_t HTMLLabel::linkUnderPointer(float x, float y) const {
    const HtmlDocument& doc = fields_.document;
    for (const int16_t index : doc.mintLinks) {
        const HTMLElement& rec = doc.mElements.at(static_cast<size_t>(index));
        if (rec.strHref.empty())
            continue;
        const double h = hscScroll_->value();
        const double v = vscScroll_->value();
        if (x > rec.lngLeft - h && x < rec.lngRight - h && y > rec.lngTop - v &&
            y < rec.lngBottom - v)
            return index;
    }
    return -1;
}

int16_t HTMLLabel::linkReleasedOn(float x, float y) const {
    const HtmlDocument& doc = fields_.document;
    for (const int16_t index : doc.mintLinks) {
        const HTMLElement& rec = doc.mElements.at(static_cast<size_t>(index));
        const double h = hscScroll_->value();
        const double v = vscScroll_->value();
        if (x >= rec.lngLeft - h && x <= rec.lngRight - h && y >= rec.lngTop - v &&
            y <= rec.lngBottom - v)
            return rec.strHref.empty() ? int16_t{-1} : index;
    }
    return -1;
}

// Every element whose ID or NAME is the name (letter case counts) moves the
// view so that its top is at the viewport's top, or as far as the bar goes;
// the last one decides. An element with a negative top (a link that was
// never laid out) leaves the view where it is: there is no page above 0.
void HTMLLabel::jumpToName(std::string_view name) {
    const auto& elements = fields_.document.mElements;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].strID != name || elements[i].lngTop < 0)
            continue;
        const int32_t top = elements[i].lngTop;
        resumeAfterError("picViewPort_MouseUp", [&] {
            vscScroll_->setValue(std::min<int32_t>(top, vscScroll_->maximum()));
        });
    }
}

// Performs the link released on last, once: a method call for a target with
// the method-call prefix, HyperlinkClick (with the whole target) for any
// other.
void HTMLLabel::tmrHyperlinkClick_Timer() noexcept {
    resumeAfterError("tmrHyperlinkClick_Timer", [this] {
        tmrHyperlinkClick_->stop();
        if (fields_.mstrClickHref.empty())
            return;
        const std::string href = fields_.mstrClickHref;
        if (isMethodCallTarget(href)) {
            std::string name;
            std::vector<std::string> args;
            resumeAfterError("mParseMethodCall", [&] {
                mParseMethodCall(std::string_view(href).substr(kMethodCallPrefix.size()), name,
                                 args);
            });
            mCallHostMethod(name, args);
        } else {
            emit HyperlinkClick(href);
        }
        fields_.mstrClickHref.clear();
    });
}

// Only the handler the hosting window registered is called: with one to
// eight arguments, else with none. A target that is the prefix alone names
// no method and calls nothing; whatever the handler raises stays here.
void HTMLLabel::mCallHostMethod(const std::string& name, const std::vector<std::string>& args) {
    if (name.empty() || !hostMethods_)
        return;
    static const std::vector<std::string> kNone;
    const bool passed = !args.empty() && args.size() <= kMaxMethodArguments;
    resumeAfterError("mCallHostMethod", [&] { hostMethods_(name, passed ? args : kNone); });
}

void HTMLLabel::applyFrame() {
    if (borderStyle_ == 0)
        setFrameStyle(QFrame::NoFrame);
    else if (appearance_ == 1)
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken); // the sunken two-pixel edge
    else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
    placeClient();
}

// The child controls keep their places inside the frame; only a size
// change arranges them anew.
void HTMLLabel::placeClient() {
    client_->setGeometry(contentsRect());
}

void HTMLLabel::applyControlColour(Colour colour) {
    const QColor c = zel::colours::toQColor(colour);
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
    setAutoFillBackground(true);
    QPalette corner = shpCorner_->palette();
    corner.setColor(QPalette::Window, c);
    shpCorner_->setPalette(corner);
}

void HTMLLabel::setPageColour(Colour colour) {
    fields_.document.mlngPageColor = colour;
    page_->setBackColor(colour);
    picViewPort_->update();
}

bool HTMLLabel::extenderVisible() const {
    // The control's own Visible setting, not whether its window is shown yet.
    return parentWidget() ? isVisibleTo(parentWidget()) : isVisible();
}

} // namespace zel::html
