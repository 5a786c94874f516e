#include "htmllabel/HTMLLabel.h"

#include "htmllabel/HandCursor.h"
#include "htmllabel/HtmlText.h"
#include "htmllabel/LayoutAbort.h"
#include "htmllabel/PixelPage.h"
#include "platform/colours/SystemColours.h"
#include "shared/Codepages.h"
#include "shared/ZelError.h"

#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace zel::html {

namespace {

constexpr int kErrOutOfMemory = 7;
constexpr int kErrArrayLocked = 10;

// The current exception as the status a property hands back.
LabelStatus failure() noexcept {
    try {
        throw;
    } catch (const ZelError& e) {
        return {e.number(), e.description()};
    } catch (const LayoutAbort& e) {
        return {e.number(), e.what()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        return {kErrInvalidCall, e.what()};
    } catch (...) {
        return {kErrInvalidCall, "Invalid procedure call or argument"};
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

HTMLLabel::HTMLLabel(QWidget* parent) : HTMLLabel(std::make_unique<PixelPage>(0, 0), parent) {}

HTMLLabel::HTMLLabel(std::unique_ptr<DrawSurface> page, QWidget* parent)
    : QFrame(parent), page_(std::move(page)), drawing_(fields_, *page_, loadImage_),
      layout_(fields_, *page_, loadImage_), picViewPort_(new QWidget(this)),
      shpCorner_(new QWidget(this)) {
    // Creation: the fields start at their own values (LabelFields), which
    // differ from the stored defaults for DefaultFontName and EnableTooltips.
    applyControlColour(fields_.mlngBackColor);
    shpCorner_->setAutoFillBackground(true);
    shpCorner_->hide();
    linkPointer_ = handCursor();
    applyFrame();
}

HTMLLabel::~HTMLLabel() = default;

std::string HTMLLabel::Version() const {
    return "0.3.0";
}

LabelStatus HTMLLabel::setDefaultFontName(std::string_view strNewVal) noexcept {
    try {
        fields_.mstrDefaultFontName.assign(strNewVal);
    } catch (...) {
        return failure();
    }
    if (fields_.document.mstrDocumentHTML.empty())
        return {};
    return setDocumentHTML(std::string(fields_.document.mstrDocumentHTML));
}

LabelStatus HTMLLabel::setDefaultFontSize(float sglNewVal) noexcept {
    fields_.msngDefaultFontSize = sglNewVal;
    if (fields_.document.mstrDocumentHTML.empty())
        return {};
    return setDocumentHTML(std::string(fields_.document.mstrDocumentHTML));
}

LabelStatus HTMLLabel::setBackColor(Colour lngNewVal) noexcept {
    try {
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
    } catch (...) {
        return failure();
    }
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
    LabelStatus status;
    try {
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
        if (extenderVisible())
            Refresh(true);
    } catch (...) {
        return failure();
    }
    return status;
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
    if (layingOut_)
        return;
    layingOut_ = true;
    refreshStatus_ = {};
    try {
        arrangeChildren();
        if (fields_.document.mintElementCount() > 0)
            layOutPage();
        picViewPort_->update();
    } catch (...) {
        // Only memory for the page can run out here: the page stays as the
        // passes left it.
        refreshStatus_ = failure();
    }
    layingOut_ = false;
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
        return 0;
    }
}

void HTMLLabel::mBuildHierarchy() noexcept {
    try {
        fields_.document.mBuildHierarchy();
    } catch (...) {
    }
}

void HTMLLabel::setLoadImage(LoadImageHandler handler) {
    loadImage_ = std::move(handler);
}

void HTMLLabel::readProperties(const PropertyBag& bag) noexcept {
    try {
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
    } catch (...) {
        // Only memory can run out here; the settings read so far stay.
    }
}

void HTMLLabel::writeProperties(PropertyBag& bag) const noexcept {
    try {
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
    } catch (...) {
        // Only memory can run out here; what was written stays.
    }
}

void HTMLLabel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    try {
        arrangeChildren();
    } catch (...) {
        // Out of memory for a new page: the old one stays.
    }
}

void HTMLLabel::arrangeChildren() {
    // The viewport fills the frame and the page is the viewport's size; the
    // scroll bars and the corner square take their share once they exist.
    const QRect inside = contentsRect();
    picViewPort_->setGeometry(inside);
    page_->resize(inside.width(), inside.height());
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
    arrangeChildren();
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
