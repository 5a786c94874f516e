#include "htmllabel/PageDrawing.h"

#include "htmllabel/LayoutAbort.h"
#include "plugin-interfaces/ErrorBoundary.h"

namespace zel::html {

namespace {

constexpr double kDefaultDotsPerMetre = 3780; // 96 dpi
constexpr double kHimetricPerMetre = 100000;

int32_t himetric(int pixels, int dotsPerMetre) {
    const double dpm = dotsPerMetre > 0 ? dotsPerMetre : kDefaultDotsPerMetre;
    return roundToLong(pixels * kHimetricPerMetre / dpm);
}

// FONT makes each of its settings whatever became of the one before: a
// measurement that fails is skipped, recorded once per cause, and the next
// one is still made. Only the layout's own failures are skipped: running
// out of memory still ends the pass.
template <typename Step> void resumeNext(Step step) {
    try {
        step();
    } catch (const LayoutAbort&) {
        reportCurrentErrorOnce("HTMLLabel.mApplyInlineTag");
    }
}

} // namespace

int32_t pictureWidthHimetric(const QImage& picture) {
    return himetric(picture.width(), picture.dotsPerMeterX());
}

int32_t pictureHeightHimetric(const QImage& picture) {
    return himetric(picture.height(), picture.dotsPerMeterY());
}

PageDrawing::PageDrawing(const LabelFields& fields, DrawSurface& picHTML,
                         const LoadImageHandler& loadImage)
    : fields_(fields), picHTML_(picHTML), loadImage_(loadImage) {}

const HTMLElement& PageDrawing::element(int16_t index) const {
    const auto& elements = fields_.document.mElements;
    if (index < 0 || static_cast<size_t>(index) >= elements.size())
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return elements[static_cast<size_t>(index)];
}

void PageDrawing::mResetDrawingFont() {
    picHTML_.setFontName(fields_.mstrDefaultFontName);
    if (!picHTML_.setFontSize(fields_.msngDefaultFontSize))
        throw LayoutAbort(kErrInvalidPropertyValue, "Invalid property value");
    picHTML_.setFontBold(false);
    picHTML_.setFontItalic(false);
    picHTML_.setFontUnderline(false);
    picHTML_.setForeColor(fields_.document.mlngTextColor);
}

int32_t PageDrawing::standardLineHeight() {
    return roundToLong(picHTML_.textHeight("X") + fields_.mintDefaultSpacing);
}

int32_t PageDrawing::indentUnit() {
    return roundToLong(2 * picHTML_.textWidth("W"));
}

void PageDrawing::mApplyInlineTag(int16_t intElement, float& sngBaseFontSize,
                                  int32_t& lngLineHeight, int32_t& lngIndentUnit,
                                  bool& blnLinkStart) {
    const HTMLElement& rec = element(intElement);
    const auto setSize = [this](float points) {
        if (!picHTML_.setFontSize(points))
            throw LayoutAbort(kErrInvalidPropertyValue, "Invalid property value");
    };
    switch (rec.lngKind) {
    case kBold:
        picHTML_.setFontBold(true);
        break;
    case kBoldEnd:
        picHTML_.setFontBold(false);
        break;
    case kItalic:
        picHTML_.setFontItalic(true);
        break;
    case kItalicEnd:
        picHTML_.setFontItalic(false);
        break;
    case kUnderline:
        picHTML_.setFontUnderline(true);
        break;
    case kUnderlineEnd:
        picHTML_.setFontUnderline(false);
        break;
    case kFont: {
        // Each setting on its own: one the surface refuses is skipped.
        const float size = rec.sngFontSize;
        picHTML_.setFontName(rec.strFontFace);
        picHTML_.setFontSize(size);
        picHTML_.setForeColor(rec.lngColor);
        sngBaseFontSize = size;
        resumeNext([&] { lngLineHeight = standardLineHeight(); });
        resumeNext([&] { lngIndentUnit = indentUnit(); });
        break;
    }
    case kFontEnd:
        // The defaults, whatever the FONT or anything around it had set; the
        // line height and indentation step stay as they are.
        mResetDrawingFont();
        sngBaseFontSize = fields_.msngDefaultFontSize;
        break;
    case kAnchor:
        picHTML_.setForeColor(fields_.document.mlngLinkColor);
        blnLinkStart = true;
        break;
    case kAnchorEnd:
        picHTML_.setFontUnderline(false);
        picHTML_.setForeColor(fields_.document.mlngTextColor);
        blnLinkStart = false;
        break;
    case kBig:
    case kSmall:
        setSize(rec.sngFontSize);
        break;
    case kBigEnd:
    case kSmallEnd:
        setSize(sngBaseFontSize);
        picHTML_.setFontBold(false);
        lngLineHeight = standardLineHeight();
        lngIndentUnit = indentUnit();
        break;
    default: // SUB, SUP and their closings, and every other kind: nothing
        break;
    }
}

void PageDrawing::mDrawBevel(bool blnSunken, int32_t lngX1, int32_t lngY1, int32_t lngX2,
                             int32_t lngY2) {
    // The stored colour decides: a page in a system colour that happens to
    // be white still gets white light edges.
    const Colour light = picHTML_.backColor() == kWhite ? kSystemButtonFace : kWhite;
    const Colour dark = kButtonShadow;
    const Colour topLeft = blnSunken ? dark : light;
    const Colour bottomRight = blnSunken ? light : dark;
    const double x1 = lngX1, y1 = lngY1, x2 = lngX2, y2 = lngY2;
    picHTML_.line(x1, y1, x2, y1, topLeft);
    picHTML_.line(x1, y1, x1, y2, topLeft);
    picHTML_.line(x2, y1, x2, y2, bottomRight);
    // One pixel further right, to take in the bottom-right corner.
    picHTML_.line(x1, y2, x2 + 1, y2, bottomRight);
}

QImage PageDrawing::loadImage(const std::string& source) {
    QImage image;
    if (!loadImage_)
        return image;
    // The host's handler runs in the middle of the pass: whatever it throws
    // ends the pass, never the control.
    try {
        loadImage_(source, image);
    } catch (...) {
        const CaughtError e = describeCurrentError();
        throw LayoutAbort(kErrInvalidCall,
                          e.kind == CaughtError::Kind::Unknown ? "LoadImage failed" : e.text);
    }
    return image;
}

void PageDrawing::mDrawBackground() {
    const QImage picture = loadImage(fields_.document.mstrBackground);
    if (picture.isNull())
        return;
    const int32_t w = roundToLong(DrawSurface::scaleX(pictureWidthHimetric(picture)));
    const int32_t h = roundToLong(DrawSurface::scaleY(pictureHeightHimetric(picture)));
    // A tile of no pixels cannot tile anything: the pass ends here rather
    // than dividing by zero.
    if (w <= 0 || h <= 0)
        throw LayoutAbort(kErrDivisionByZero, "Division by zero");
    const int16_t rows = roundToInteger(static_cast<double>(picHTML_.scaleHeight()) / h + 1);
    const int16_t columns = roundToInteger(static_cast<double>(picHTML_.scaleWidth()) / w);
    picHTML_.paintTiles(picture, w, h, rows, columns);
}

} // namespace zel::html
