// The record renderer: stored pages of records drawn on a target.
#include "formprint/modPrintPreview.h"

#include "formprint/Conversions.h"
#include "platform/notify/Notice.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/cFileIO.h"

#include <QImage>

#include <array>
#include <cmath>

namespace zel::formprint {

namespace {

constexpr int kMaxFields = 8; // TEXT's text is the last field any keyword uses
constexpr double kMaxDeviceCoordinate = 2147483647.0;
constexpr double kMmPerInch = 25.4;
constexpr double kTwipsPerInch = 1440;

bool hasFolder(std::string_view name) {
    return name.find_first_of("\\/") != std::string_view::npos;
}

// A picture's dots per inch as it records them; 96 when it records none.
double ownDpi(int dotsPerMeter) {
    return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 96.0;
}

} // namespace

RecordRenderer::RecordRenderer(const DocumentState& document, RenderState& render,
                               PictureCache& pictures, const zel::HostPathMapper& mapper)
    : doc_(document), render_(render), pictures_(pictures), mapper_(mapper) {}

// Draws the records of one page; holds what lives for one RenderPage call.
class RecordRenderer::PageRenderer {
public:
    PageRenderer(RecordRenderer& renderer, const StoredPage& page, zel::draw::DrawTarget*& target,
                 std::string_view separator)
        : m_(renderer), page_(page), target_(target), separator_(separator) {}

    // Goes on from a point of an earlier rendering of the same page.
    void resume(const PagePoint& from) {
        shift_ = from.shift;
        if (from.lastText < page_.records.size()) {
            split(page_.records[from.lastText]);
            lastText_ = field(8);
            lastTextIndex_ = from.lastText;
        }
    }

    void draw(size_t index) {
        // Where the rendering stands before this record: a page break
        // inside it goes on from here.
        const RenderState& r = m_.render_;
        m_.recordStart_ =
            PagePoint{index, shift_, lastTextIndex_, r.LastX, r.LastY, TargetState::of(*target_)};
        split(page_.records[index]);
        const std::string keyword = upperAscii(field(1));
        if (keyword == "FONTNAME")
            target_->font().name =
                QString::fromStdString(Codepages::cp1252ToUtf8(std::string(field(2))));
        else if (keyword == "FONTSIZE")
            setFontSize(field(2));
        else if (keyword == "CURRENTX")
            target_->setCurrentX(x(field(2), lastText()));
        else if (keyword == "CURRENTY")
            target_->setCurrentY(y(field(2), lastText()));
        else if (keyword == "TEXT")
            text(index);
        else if (keyword == "BOX")
            box();
        else if (keyword == "LINE")
            bar();
        else if (keyword == "CIRCLE")
            circle();
        else if (keyword == "BMP")
            picture();
    }

private:
    void split(std::string_view record) {
        count_ = 0;
        size_t start = 0;
        while (count_ < kMaxFields) {
            const size_t cut =
                separator_.empty() ? std::string_view::npos : record.find(separator_, start);
            fields_[size_t(count_++)] = record.substr(start, cut - start);
            if (cut == std::string_view::npos)
                break;
            start = cut + separator_.size();
        }
    }

    // Field k from 1; "" when the record has fewer.
    std::string_view field(int k) const {
        return k >= 1 && k <= count_ ? fields_[size_t(k - 1)] : std::string_view();
    }

    const std::string_view* lastText() {
        lastTextView_ = lastText_;
        return &lastTextView_;
    }

    double scale() const { return m_.render_.previewScale; }

    // A position: the measure against the last one, scaled, less the offset.
    // Only text positions give the text and the target to the conversion.
    double x(std::string_view measure, const std::string_view* text = nullptr) {
        RenderState& r = m_.render_;
        return modPrintPreview::ConvertMeasure(measure, &r.LastX, text, text ? target_ : nullptr,
                                               scale()) *
                   scale() -
               r.OffsetX;
    }
    // After a page break the position is moved up with the break. One
    // that would then lie above the new page's top was placed inside the
    // page by the form itself: it is drawn at its own position, as
    // written.
    double y(std::string_view measure, const std::string_view* text = nullptr) {
        RenderState& r = m_.render_;
        ownY_ = modPrintPreview::ConvertMeasure(measure, &r.LastY, text, text ? target_ : nullptr,
                                                scale()) *
                    scale() -
                r.OffsetY;
        const double moved = ownY_ - shift_;
        atOwnY_ = shift_ == 0 || moved < 0;
        return atOwnY_ ? ownY_ : moved;
    }

    // Whether drawing on the target shows: a target that only lays the
    // pages out gets none (and loads no pictures).
    bool paints() const { return !m_.preview_.paints || m_.preview_.paints(*target_); }

    // A size: the measure on its own (empty is 0), scaled, in whole twips;
    // nothing when it does not fit 32 bits.
    std::optional<int32_t> size(std::string_view measure) const {
        return roundToInt32(modPrintPreview::ConvertMeasure(measure) * scale());
    }

    void setFontSize(std::string_view points) {
        if (auto p = textToInt16(points))
            target_->font().size = *p * scale();
    }

    // Line widths are whole dots from 1 to 32767, as the printer takes them.
    void setDrawWidth(std::string_view width) {
        if (width.empty())
            return;
        const auto w = textToInt16(width);
        if (!w)
            return;
        if (auto dots = roundToInt16(*w * scale()); dots && *dots >= 1)
            target_->setDrawWidth(*dots);
    }

    // Device coordinates are 32-bit, as the printer driver takes them: a
    // position past them cannot be drawn, and its drawing step is skipped.
    bool drawable(double x, double y) const {
        return std::abs(target_->toDotsX(x)) <= kMaxDeviceCoordinate &&
               std::abs(target_->toDotsY(y)) <= kMaxDeviceCoordinate;
    }
    bool drawable(double left, double top, double right, double bottom) const {
        return drawable(left, top) && drawable(right, bottom);
    }

    // A shape's colour: black when the field is empty.
    static std::optional<QColor> shapeColour(std::string_view field) {
        return field.empty() ? std::optional<QColor>(QColor(Qt::black)) : paletteColour(field);
    }

    void text(size_t index) {
        zel::draw::DrawTarget& t = *target_;
        const std::string_view words = field(8);
        lastText_ = words;
        lastTextIndex_ = index;
        zel::draw::FontSpec& font = t.font();
        font.bold = font.italic = font.underline = font.strikeThru = false;
        t.setFontTransparent(true);
        if (!field(4).empty())
            font.name = QString::fromStdString(Codepages::cp1252ToUtf8(std::string(field(4))));
        if (!field(7).empty())
            if (auto c = paletteColour(field(7)))
                t.setForeColor(*c);
        if (!field(5).empty())
            setFontSize(field(5));
        for (char c : upperAscii(field(6))) {
            font.bold |= c == 'B';
            font.italic |= c == 'I';
            font.underline |= c == 'U';
            font.strikeThru |= c == 'S';
        }
        t.setCurrentX(x(field(2), &words));
        t.setCurrentY(y(field(3), &words));
        const std::optional<bool> fits = m_.FitsOnPage(1, t, atOwnY_);
        if (!fits)
            return; // the line number overflowed: nothing is printed
        if (!*fits) {
            // Printed at its own X at the top of the new page; the records
            // after it move up with it, to where they lie below it.
            const double atX = t.currentX();
            m_.StartNewPage(target_);
            shift_ = ownY_;
            target_->setCurrentX(atX);
            target_->setCurrentY(0);
        }
        if (paints() && drawable(target_->currentX(), target_->currentY()))
            target_->printText(hostText(words, target_->font().name), true);
    }

    void box() {
        const double left = x(field(2)), top = y(field(3));
        const auto width = size(field(4)), height = size(field(5));
        setDrawWidth(field(7));
        if (!width || !height)
            return;
        if (top + *height > target_->paperHeight())
            m_.StartNewPage(target_); // drawn there at the same coordinates
        const auto c = shapeColour(field(6));
        if (c && paints() && drawable(left, top, left + *width, top + *height))
            target_->box(left, top, left + *width, top + *height, false, *c);
    }

    // "LINE": a filled rectangle, outlined with the current line width as
    // the printer's filled box is.
    void bar() {
        const double left = x(field(2)), top = y(field(3));
        const auto width = size(field(4)), height = size(field(5));
        const auto c = shapeColour(field(6));
        if (!width || !height || !c || !paints() ||
            !drawable(left, top, left + *width, top + *height))
            return;
        target_->box(left, top, left + *width, top + *height, true, *c);
        target_->box(left, top, left + *width, top + *height, false, *c);
    }

    void circle() {
        const double cx = x(field(2)), cy = y(field(3));
        const auto radius = size(field(4));
        setDrawWidth(field(6));
        const auto c = shapeColour(field(5));
        if (radius && c && paints() &&
            drawable(cx - *radius, cy - *radius, cx + *radius, cy + *radius))
            target_->arc(cx, cy, *radius, 0, 360, *c);
    }

    void picture() {
        const double left = x(field(3)), top = y(field(4));
        if (!paints())
            return;
        const QImage image = m_.picture(m_.picturePath(field(2)));
        if (image.isNull())
            return;
        std::optional<int32_t> width, height;
        if (field(5).empty()) {
            // The picture's own size in hundredths of a millimetre, taken as
            // twips as it is.
            width = roundToInt32(image.width() / ownDpi(image.dotsPerMeterX()) * 2540 * scale());
            height = roundToInt32(image.height() / ownDpi(image.dotsPerMeterY()) * 2540 * scale());
        } else {
            width = size(field(5));
            height = size(field(6));
        }
        if (!width || !height || !drawable(left, top, left + *width, top + *height))
            return;
        if (*width <= 0)
            target_->paintPicture(image, left, top, 0, 0); // its natural size
        else if (*height > 0)
            target_->paintPicture(image, left, top, *width, *height);
    }

    RecordRenderer& m_;
    const StoredPage& page_;
    zel::draw::DrawTarget*& target_;
    std::string_view separator_;
    std::array<std::string_view, kMaxFields> fields_;
    int count_ = 0;
    std::string lastText_;
    std::string_view lastTextView_;
    size_t lastTextIndex_ = PagePoint::kNone;
    // Twips the records are drawn above their own position, for the page
    // breaks so far: the own position of the text that broke the last page.
    double shift_ = 0;
    // The last Y converted: its own position (before the shift), and
    // whether it is drawn there.
    double ownY_ = 0;
    bool atOwnY_ = true;
};

std::string RecordRenderer::picturePath(std::string_view name, bool quiet) const {
    if (name.empty())
        return {}; // names no picture (not the library's folder)
    const std::string local = Codepages::cp1252ToUtf8(std::string(name));
    if (!hasFolder(local))
        return zel::files::localPathFor(local);
    const zel::HostPathMapper::Result mapped = mapper_.map(std::string(name));
    if (!mapped.ok) {
        if (!quiet)
            zel::notify::writeToStandardError("zelcltrental",
                                              "BMP picture not drawn: " + mapped.error);
        return {};
    }
    return mapped.path;
}

QImage RecordRenderer::picture(const std::string& path) {
    const std::optional<PictureKey> key = pictureKey(path);
    if (!key)
        return {};
    if (std::optional<QImage> held = pictures_.find(*key))
        return *held;
    if (!pictureLoader_)
        return {};
    if (pictureLoader_(*key)) {
        picturesMissing_ = true;
        return {};
    }
    return pictures_.find(*key).value_or(QImage());
}

std::optional<bool> RecordRenderer::FitsOnPage(int lineCount, const zel::draw::DrawTarget& target,
                                               bool ownPosition) const {
    const auto lineHeight = roundToInt16(modPrintPreview::ConvertMeasure("in:1") / 6);
    if (!lineHeight || *lineHeight == 0)
        return std::nullopt;
    // The document's own position, unscaled, less the printer's offset, so
    // that the preview breaks pages where the paper does.
    const double scale = render_.previewScale > 0 ? render_.previewScale : 1.0;
    double documentY = (target.currentY() + render_.OffsetY) / scale - render_.OffsetY;
    // Nothing may pass the printable area's bottom: past it a printer
    // draws in its margin or off the paper.
    double printable = 0;
    if (!doc_.toPrinter && preview_.next) {
        // A preview page box is the whole paper, drawn without the
        // printer's offset.
        if (ownPosition)
            documentY -= render_.printerOffsetY;
        const bool landscape = doc_.Orientation == zel::draw::kLandscape;
        printable = render_.printerHeight > 0
                        ? render_.printerHeight
                        : modPrintPreview::ConvertMeasure(
                              "in:" + textForm(landscape ? doc_.PaperWidth : doc_.PaperHeight));
    } else {
        printable = target.printableSizeMm().height() / kMmPerInch * kTwipsPerInch / scale;
    }
    const auto pageLines = roundToInt16(printable / *lineHeight);
    const auto line = roundToInt16(lineCount + documentY / modPrintPreview::kLineTwips);
    if (!pageLines || !line)
        return std::nullopt;
    return *line < *pageLines;
}

void RecordRenderer::StartNewPage(zel::draw::DrawTarget*& target) {
    if (!doc_.toPrinter && preview_.next) {
        // The new box goes on as the printer's new page does.
        const TargetState carried = TargetState::of(*target);
        if (zel::draw::DrawTarget* next = preview_.next()) {
            target = next;
            carried.applyDrawingTo(*target);
        }
        return;
    }
    target->newPage();
    target->setCurrentX(0);
    target->setCurrentY(0);
}

void RecordRenderer::RenderPage(const StoredPage& page, zel::draw::DrawTarget*& target,
                                std::optional<std::string_view> separator, const PagePoint* from) {
    if (!target)
        return;
    const std::string sep(separator.value_or(modPrintPreview::kFieldSeparator));
    PageRenderer renderer(*this, page, target, sep);
    size_t i = 0;
    if (from) {
        renderer.resume(*from);
        i = from->record;
    }
    const size_t count = page.records.size();
    for (; i < count && !stopped_ && !(cancel_ && *cancel_); ++i)
        resumeAfterError("modPrintPreview.RenderPage", [&] { renderer.draw(i); });
}

} // namespace zel::formprint
