/*
 * Implements the form document's record store, the measure conversion, the field and search
 * helpers and the page steps that the header declares. storeText is the single gate for records:
 * refusal checks the page and size bounds, and the first reason refused is kept as the notice.
 * documentBytes_ is kept equal to the bytes on the table: appendPage subtracts the pages it drops,
 * and ResetPages and DiscardDocument zero it. ConvertMeasure wraps measureTwips: the first rule
 * that matches gives the twips, and otherwise the previous value stands and is written back.
 * hostText turns record bytes into the characters of the target's face for both measuring and
 * drawing.
 */
#include "formprint/modPrintPreview.h"

#include "formprint/Conversions.h"
#include "shared/Codepages.h"
#include "shared/ZelError.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zel::formprint {

namespace {

// The classic 16-colour palette of the records' colour numbers.
constexpr std::array<QRgb, 16> kPalette = {
    qRgb(0, 0, 0),       qRgb(0, 0, 128),   qRgb(0, 128, 0),   qRgb(0, 128, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128), qRgb(128, 128, 0), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(0, 0, 255),   qRgb(0, 255, 0),   qRgb(0, 255, 255),
    qRgb(255, 0, 0),     qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(255, 255, 255),
};

// The measure's unit: its text before the first ":", the whole text
// without one.
std::string_view unitOf(std::string_view measure) {
    // With no ':', find gives npos and substr keeps the whole text, so "in:1" gives "in" and "th"
    // gives "th".
    return measure.substr(0, measure.find(':'));
}

// The measure's value: the text between the first and the second ":" as a
// 32-bit float, 0 when it is empty, not a number or too large for a float.
float valueOf(std::string_view measure) {
    const size_t first = measure.find(':');
    if (first == std::string_view::npos)
        return 0.0f;
    std::string_view rest = measure.substr(first + 1);
    // Only the text up to a second ':' counts, so "c:in:1-in:7" gives "in", which is not a number,
    // so the value is 0.
    rest = rest.substr(0, rest.find(':'));
    if (auto n = parseNumber(rest))
        return toSingle(*n).value_or(0.0f);
    return 0.0f;
}

// A float result of the unit rules; nothing when it overflowed.
std::optional<double> single(float value) {
    // The unit rules multiply in float, so a huge value becomes infinite; nothing here lets the
    // previous value stand.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

QString decodeFor(const std::string_view* text, const zel::draw::DrawTarget& target) {
    // A null text is measured as an empty string.
    return text ? hostText(*text, target.font().name) : QString();
}

// Centred between two measures a and b ("C:a-b"): a text wider than the
// range starts at a. The target's metrics are divided by its scale, so the
// text lands where it does on paper.
std::optional<double> centredInRange(std::string_view measure, const std::string_view* text,
                                     zel::draw::DrawTarget& target, double scale) {
    // Drops the "C:" prefix. For "c:in:1-in:7" a is 1440 and b is 10080, and a text 2880 twips
    // wide lands at 1440 + 4320 - 1440 = 4320.
    const std::string range(measure.substr(std::min<size_t>(2, measure.size())));
    const auto a = roundToInt32(modPrintPreview::ConvertMeasure(
        modPrintPreview::GetField(range, "-", 1), nullptr, nullptr, nullptr));
    const auto b = roundToInt32(modPrintPreview::ConvertMeasure(
        modPrintPreview::GetField(range, "-", 2), nullptr, nullptr, nullptr));
    // If either end is out of int32 range, the previous value stands.
    if (!a || !b)
        return std::nullopt;
    const double lo = *a;
    const double width = target.textWidth(decodeFor(text, target)) / scale;
    const double at = lo + (double(*b) - lo) / 2 - width / 2;
    return std::max(at, lo);
}

// The measure in twips by the first rule that applies; nothing where the
// previous value stands (an empty or unknown measure, a text-relative unit
// without a target, a conversion that overflowed).
std::optional<double> measureTwips(std::string_view measure, double previous,
                                   const std::string_view* text, zel::draw::DrawTarget* target,
                                   double scale) {
    if (measure.empty())
        return std::nullopt;
    // A plain number is taken as twips and rounded to int32, so "720" gives 720; a number outside
    // int32 keeps the previous value.
    if (auto number = parseNumber(measure)) {
        if (auto twips = roundToInt32(*number))
            return double(*twips);
        return std::nullopt;
    }
    const std::string_view unit = unitOf(measure);
    const float v = valueOf(measure);
    // Column 1 is at 0 and each column is 120 twips, so "cw:11" gives 1200.
    if (equalsNoCase(unit, "CW"))
        return single((v - 1.0f) * 120.0f);
    // The bare "CH" must be tested before the unit rule below, which unitOf("CH") would also
    // match. It moves one line of 285 + 14 twips down from the previous value.
    if (equalsNoCase(measure, "CH"))
        return previous + 285 + 14;
    // "ch:3" gives 2 * 285 + 14 = 584.
    if (equalsNoCase(unit, "CH"))
        return single((v - 1.0f) * 285.0f + 14.0f);
    if (equalsNoCase(unit, "IN"))
        return single(v * 1440.0f);
    // Without a target, TH matches no later rule, so the previous value stands.
    if (equalsNoCase(unit, "TH") && target)
        return previous + target->textHeight(decodeFor(text, *target)) / scale + 14;
    if (equalsNoCase(unit, "CM"))
        return single(v * 567.0f);
    // Points: "p:12" gives 12 / 72 * 1440 = 240.
    if (equalsNoCase(unit, "P"))
        return single(v / 72.0f * 1440.0f);
    // The bare "C" is tested before the "C:a-b" rule. The free width of the paper is halved after
    // being divided by the scale.
    if (equalsNoCase(measure, "C") && target)
        return (target->paperWidth() - target->textWidth(decodeFor(text, *target))) / scale / 2;
    if (equalsNoCase(unit, "C") && target)
        return centredInRange(measure, text, *target, scale);
    return std::nullopt;
}

} // namespace

// ---- values ----

RecordValue::RecordValue(double value) : text_(textForm(value)) {}
RecordValue::RecordValue(float value) : text_(textForm(value)) {}
RecordValue::RecordValue(int value) : text_(std::to_string(value)) {}

std::optional<QColor> paletteColour(std::string_view field) {
    const auto n = textToInt16(field);
    // Only 0 to 15 index the palette; "12" gives red.
    if (!n || *n < 0 || *n >= int(kPalette.size()))
        return std::nullopt;
    return QColor(kPalette[size_t(*n)]);
}

QString hostText(std::string_view bytes, const QString& face) {
    const Codepages::GlyphSet set = zel::draw::isLineDrawFace(face)
                                        ? Codepages::GlyphSet::LineDraw
                                        : Codepages::GlyphSet::Windows1252;
    QString out;
    out.reserve(int(bytes.size()));
    for (unsigned char b : bytes) {
        // Control bytes, the field separator 29 among them, and DEL show as blanks.
        if (b < 32 || b == 127) {
            out += QChar(' ');
            continue;
        }
        const char32_t u = Codepages::glyphToUnicode(set, b);
        out += QString::fromUcs4(&u, 1);
    }
    return out;
}

// ---- target state ----

TargetState TargetState::of(const zel::draw::DrawTarget& target) {
    TargetState s;
    s.font = target.font();
    s.foreColor = target.foreColor();
    s.drawWidth = target.drawWidth();
    s.fontTransparent = target.fontTransparent();
    s.currentX = target.currentX();
    s.currentY = target.currentY();
    return s;
}

void TargetState::applyDrawingTo(zel::draw::DrawTarget& target) const {
    // The position is left untouched, so a new page keeps its own top-left corner.
    target.font() = font;
    target.setForeColor(foreColor);
    target.setDrawWidth(drawWidth);
    target.setFontTransparent(fontTransparent);
}

void TargetState::applyTo(zel::draw::DrawTarget& target) const {
    applyDrawingTo(target);
    target.setCurrentX(currentX);
    target.setCurrentY(currentY);
}

// ---- the module ----

modPrintPreview::modPrintPreview()
    : mapper_(zel::HostPathMapper::forUser("")), renderer_(doc_, render_, pictures_, mapper_) {}

void modPrintPreview::setOutput(DocumentOutput* output) {
    output_ = output;
    PreviewPages pages;
    if (output) {
        // The lambdas read output_ when called; a null output leaves PreviewPages empty, so the
        // renderer prints.
        pages.next = [this] { return output_->nextPreviewPage(*this); };
        pages.paints = [this](const zel::draw::DrawTarget& t) { return output_->paints(t); };
    }
    renderer_.setPreviewPages(std::move(pages));
}

modPrintPreview::~modPrintPreview() = default;

StoredPage& modPrintPreview::currentPage(const char* source) {
    // Page is the 1-based count, so the current page sits at index Page - 1; a count outside the
    // table raises a subscript error naming the source.
    if (doc_.Page < 1 || size_t(doc_.Page) > doc_.pages.size())
        zel::raiseSubscript(source);
    return doc_.pages[size_t(doc_.Page) - 1];
}

std::string modPrintPreview::refusal(const StoredPage& page, size_t bytes) const {
    // The checks run in order: the record count, then the record's size, then the document total.
    // kMaxDocumentBytes >> 20 reports 64 MB.
    if (page.records.size() >= kMaxRecordsPerPage)
        return "The form is too large: a page holds at most " + std::to_string(kMaxRecordsPerPage) +
               " print records, and the rest of the form was left out.";
    if (bytes > kMaxRecordBytes)
        return "The form has a print record longer than " + std::to_string(kMaxRecordBytes) +
               " bytes; that record and the rest of the form were left out.";
    if (documentBytes_ + bytes > kMaxDocumentBytes)
        return "The form is too large: it holds more than " +
               std::to_string(kMaxDocumentBytes >> 20) +
               " MB of print records, and the rest of the form was left out.";
    return {};
}

bool modPrintPreview::storeText(std::string record) {
    StoredPage& page = currentPage("modPrintPreview.StoreRecord");
    if (std::string why = refusal(page, record.size()); !why.empty()) {
        // Only the first refusal is kept, so the user is told the first cause.
        if (notice_.empty())
            notice_ = std::move(why);
        return false;
    }
    documentBytes_ += record.size();
    page.records.push_back(std::move(record));
    return true;
}

void modPrintPreview::StoreRecord(std::string_view keyword,
                                  const std::vector<std::optional<RecordValue>>& values) {
    std::string record(keyword);
    // Values stop at the first missing one or after seven: "TEXT" with {"in:1", none, "x"} stores
    // "TEXT", 0xFD, "in:1".
    for (size_t i = 0; i < values.size() && i < 7 && values[i]; ++i) {
        record += kValueSeparator;
        record += values[i]->text();
    }
    if (!storeText(std::move(record)))
        throw zel::ZelError(zel::kErrOverflow, "Overflow", "modPrintPreview.StoreRecord");
}

void modPrintPreview::appendPage() {
    // Page is int16_t, so 32767 is the last page.
    if (doc_.Page == INT16_MAX)
        throw zel::ZelError(zel::kErrOverflow, "Overflow", "PrintPreview.PVNewPage");
    const size_t count = size_t(doc_.Page) + 1;
    // Pages past the new count (after a discard) go, and their bytes with them.
    for (size_t i = count - 1; i < doc_.pages.size(); ++i)
        for (const std::string& record : doc_.pages[i].records)
            documentBytes_ -= record.size();
    doc_.pages.resize(count);
    doc_.pages.back().records.clear();
    doc_.Page = int16_t(count);
}

// ---- fields and search ----

void modPrintPreview::SplitFields(std::string_view text, std::string& before, std::string& field,
                                  std::string& after, std::string_view delimiter, int n) {
    // The three outputs are cleared first, so every early return leaves them empty.
    before.clear();
    field.clear();
    after.clear();
    if (text.empty() || n < 1)
        return;
    if (delimiter.empty()) {
        if (n == 1)
            field = text;
        return;
    }
    size_t start = 0;
    // Skips n - 1 delimiters. For "a-b-c", "-" and n 2 this gives before "a", field "b" and after
    // "c".
    for (int piece = 1; piece < n; ++piece) {
        const size_t cut = text.find(delimiter, start);
        if (cut == std::string_view::npos)
            return; // n lies past the last piece
        start = cut + delimiter.size();
    }
    const size_t end = text.find(delimiter, start);
    // The delimiter before the field is left out; for n 1, start is 0 and before stays empty.
    before = text.substr(0, start == 0 ? 0 : start - delimiter.size());
    field =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos)
        after = text.substr(end + delimiter.size());
}

std::string modPrintPreview::GetField(std::string_view text, std::string_view delimiter, int n) {
    std::string before, field, after;
    SplitFields(text, before, field, after, delimiter, n);
    return field;
}

size_t modPrintPreview::FindFirst(std::string_view text, std::string_view what, int occurrence) {
    if (occurrence < 1 || text.empty())
        return 0;
    // An empty search text is found at position 1 of any non-empty text.
    if (what.empty())
        return 1;
    size_t from = 0;
    for (int found = 1;; ++found) {
        const size_t at = text.find(what, from);
        if (at == std::string_view::npos)
            return 0;
        if (found == occurrence)
            return at + 1;
        // The search resumes past the match, so FindFirst("aaaa", "aa", 2) gives 3.
        from = at + what.size();
    }
}

// ---- measures ----

double modPrintPreview::ConvertMeasure(std::string_view measure, double* previous,
                                       const std::string_view* text, zel::draw::DrawTarget* target,
                                       double metricsScale) {
    const double before = previous ? *previous : 0.0;
    // A zero or negative scale is taken as 1, so metrics are never divided by zero or flipped in
    // sign.
    const double scale = metricsScale > 0 ? metricsScale : 1.0;
    const double result = measureTwips(measure, before, text, target, scale).value_or(before);
    // The result is written back even when it is the previous value, so LastX and LastY follow
    // every conversion.
    if (previous)
        *previous = result;
    return result;
}

// ---- output steps ----

void modPrintPreview::ResetPages() {
    doc_.Page = 1;
    doc_.pages.assign(1, StoredPage{});
    documentBytes_ = 0;
    notice_.clear();
    // Clears the decoded pictures but, unlike DiscardDocument, leaves the output alone.
    pictures_.clear(); // decoded once per document
}

void modPrintPreview::DiscardDocument() {
    // The page count goes back to 1 with the one empty page, so that the
    // count never names pages the table no longer has.
    doc_.Page = 1;
    doc_.pages.assign(1, StoredPage{});
    documentBytes_ = 0;
    notice_.clear();
    pictures_.clear();
    // Without an installed output, only the module's own state is reset.
    if (output_)
        output_->discardOutput();
}

void modPrintPreview::SetPaperDimensions(int code) {
    // The drawing layer's paper table, which the printer and the PDF get
    // too; the three large drawing sheets (24 to 26) keep the dimensions.
    if (code >= 24 && code <= 26)
        return;
    const QSizeF inches = zel::draw::paperInchesForCode(code);
    // An invalid size means an unknown code, which leaves the dimensions as they are.
    if (!inches.isValid())
        return;
    doc_.PaperWidth = float(inches.width());
    doc_.PaperHeight = float(inches.height());
}

void modPrintPreview::RenderDocument() {
    if (output_)
        output_->renderDocument(*this);
}

// ---- the printer ----

std::string modPrintPreview::chooseInstalled(std::string current,
                                             const std::vector<std::string>& wanted,
                                             const std::vector<std::string>& installed) {
    // Names are matched exactly and the last installed one wins: with wanted {"A", "B"} and both
    // installed, the result is "B".
    for (const std::string& name : wanted)
        if (std::find(installed.begin(), installed.end(), name) != installed.end())
            current = name;
    return current;
}

float modPrintPreview::printerTextHeight(std::string_view text) {
    // The measuring target is made on first use and set to twips on every call.
    if (!measuring_)
        measuring_ = zel::draw::DrawTarget::images();
    measuring_->setScaleMode(zel::draw::ScaleMode::Twips);
    // The text is decoded for the measuring font's face, so the line-drawing face is measured with
    // its own glyphs.
    return float(measuring_->textHeight(hostText(text, measuring_->font().name)));
}

} // namespace zel::formprint
