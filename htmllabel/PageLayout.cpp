// The walk over the document and the rules of the block tags, lists,
// headings, fonts, links and pictures.
#include "htmllabel/PageLayout.h"

#include "htmllabel/LayoutAbort.h"
#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <algorithm>
#include <utility>

namespace zel::html {

namespace {

// A bullet in Windows-1252, and the two blanks after it.
constexpr const char* kBulletMarker = "\x95  ";

} // namespace

// A failure without a run-time error number of its own reads as the
// run-time's: out of memory, or an invalid call.
LayoutFailure currentFailure() noexcept {
    CaughtError e = describeCurrentError();
    switch (e.kind) {
    case CaughtError::Kind::Numbered:
        return {e.number, std::move(e.text)};
    case CaughtError::Kind::OutOfMemory:
        return {kErrOutOfMemory, "Out of memory"};
    case CaughtError::Kind::Standard:
        return {kErrInvalidCall, std::move(e.text)};
    case CaughtError::Kind::Unknown:
        break;
    }
    return {kErrInvalidCall, "Invalid procedure call or argument"};
}

PageLayout::PageLayout(LabelFields& fields, DrawSurface& picHTML, const LoadImageHandler& loadImage)
    : fields_(fields), picHTML_(picHTML), drawing_(fields, picHTML, loadImage) {}

PageLayout::~PageLayout() = default;

bool PageLayout::mblnIsInlineTag(int32_t lngKind) {
    switch (lngKind) {
    case kBold:
    case kBoldEnd:
    case kItalic:
    case kItalicEnd:
    case kUnderline:
    case kUnderlineEnd:
    case kFont:
    case kFontEnd:
    case kAnchor:
    case kAnchorEnd:
    case kBig:
    case kBigEnd:
    case kSmall:
    case kSmallEnd:
    case kSub:
    case kSubEnd:
    case kSup:
    case kSupEnd:
        return true;
    default:
        return false;
    }
}

HTMLElement& PageLayout::element(int64_t index) {
    auto& elements = fields_.document.mElements;
    if (index < 0 || index >= static_cast<int64_t>(elements.size()))
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return elements[static_cast<size_t>(index)];
}

// The tree's climb takes one step per level; on a deeply nested document
// the paragraph ends would climb the whole depth each time. Within a pass
// the tree does not change, so the answer of every record for a kind is
// worked out once, in document order, the way the climb finds it: the
// parent, then ancestors standing before the record they were reached from.
const HTMLElement* PageLayout::findAncestor(const HTMLElement& rec, int32_t kind) {
    const HtmlDocument& doc = fields_.document;
    const auto& elements = doc.mElements;
    const int64_t n = static_cast<int64_t>(elements.size());
    const int64_t index = rec.intIndex;
    if (kind < 0 || kind > kStyleEnd || index < 0 || index >= n || &elements[index] != &rec)
        return doc.mblnFindAncestor(rec, kind);
    // climb[x]: what the climb answers once it stands at record x.
    std::vector<int16_t>& climb = ancestors_[static_cast<size_t>(kind)];
    if (climb.empty()) {
        climb.assign(static_cast<size_t>(n), -1);
        for (int64_t x = 0; x < n; ++x) {
            const int64_t up = elements[x].intParent;
            if (elements[x].lngKind == kind)
                climb[x] = static_cast<int16_t>(x);
            else if (up >= 1 && up < x)
                climb[x] = climb[up];
        }
    }
    const int64_t parent = rec.intParent;
    if (parent < 1 || parent >= n)
        return nullptr;
    const int16_t found = climb[parent];
    return found < 0 ? nullptr : &elements[found];
}

// ---- the steps the rules share ----

void PageLayout::newLine() {
    s_.lngY = fitLong(int64_t{s_.lngY} + s_.lngLineHeight);
}

void PageLayout::lineStart() {
    s_.lngX = fitLong(int64_t{s_.lngLeftMargin} + s_.lngBlockIndent);
}

void PageLayout::resetLineHeight() {
    s_.lngLineHeight = drawing_.standardLineHeight();
}

void PageLayout::resetIndentUnit() {
    s_.lngIndentUnit = drawing_.indentUnit();
}

void PageLayout::storeWrapIndent(HTMLElement& rec) {
    rec.lngIndent = s_.lngWrapIndent;
}

void PageLayout::setFontSizeOrFail(float points) {
    if (!picHTML_.setFontSize(points))
        throw LayoutAbort(kErrInvalidPropertyValue, "Invalid property value");
}

void PageLayout::growPageWidth(int64_t width) {
    fields_.mlngPageWidth = std::min(fitLong(width), pageWidthBound(viewport_));
    fields_.mlngPageHeight =
        std::min(fields_.mlngPageHeight, pageHeightBound(viewport_, fields_.mlngPageWidth));
}

void PageLayout::growPageHeight(int64_t height) {
    fields_.mlngPageHeight =
        std::min(fitLong(height), pageHeightBound(viewport_, fields_.mlngPageWidth));
}

std::array<int16_t, 2>& PageLayout::listLevel(int64_t level) {
    if (level < 0 || level >= kListLevels)
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return s_.aintLists[static_cast<size_t>(level)];
}

// ---- the pass ----

void PageLayout::mLayoutDocument(bool blnPaintPass) noexcept {
    if (fields_.document.mElements.empty())
        return;
    ++passesRun_;
    passFailure_ = {};
    // The measuring pass makes the same calls, but its pixels go nowhere.
    const bool discarding = picHTML_.discardsPixels();
    picHTML_.setDiscardPixels(!blnPaintPass);
    for (std::vector<int16_t>& climb : ancestors_)
        climb.clear();
    try {
        s_ = LayoutState{};
        s_.blnPaintPass = blnPaintPass;
        startPass();
        walk();
    } catch (...) {
        // The pass ends here; what it drew and wrote stays.
        passFailure_ = currentFailure();
    }
    s_.picture = QImage();
    picHTML_.setDiscardPixels(discarding);
}

void PageLayout::startPass() {
    const HtmlDocument& doc = fields_.document;
    picHTML_.cls();
    picHTML_.setBackColor(doc.mlngPageColor);
    if (!s_.blnPaintPass)
        fields_.mlngPageWidth = viewport_.width;
    fields_.mlngPageHeight = viewport_.height;
    drawing_.mResetDrawingFont();
    s_.sngBaseFontSize = fields_.msngDefaultFontSize;
    resetLineHeight();
    resetIndentUnit();
    s_.lngLeftMargin = fields_.mintDefaultPadding;
    s_.lngRightLimit = picHTML_.scaleWidth();
    s_.lngX = s_.lngLeftMargin;
    s_.lngY = fields_.mintDefaultPadding;
    s_.lngBlockIndent = 0;
    s_.lngWrapIndent = 0;
    if (!doc.mstrBackground.empty())
        drawing_.mDrawBackground();
    // The walk starts at the first BODY after record 0, which is normally
    // the HTML tag. A text with its own HTML tag but no BODY was wrapped in
    // BODY alone when it was loaded: then record 0 is that BODY, and the
    // walk starts there. A body whose text or tags begin before its BODY
    // (text that ends the head) starts where it begins.
    const int16_t count = doc.mintElementCount();
    if (count > 0 && element(0).lngKind == kBody) {
        s_.intElement = 0;
        return;
    }
    s_.intElement = 1;
    while (s_.intElement < count && element(s_.intElement).lngKind != kBody)
        ++s_.intElement;
    if (doc.bodyStart > 0 && doc.bodyStart < s_.intElement)
        s_.intElement = doc.bodyStart;
}

void PageLayout::walk() {
    const int16_t count = fields_.document.mintElementCount();
    while (s_.intElement < count) {
        HTMLElement& rec = element(s_.intElement);
        if (rec.notDrawn) {
            // The head, a title, a later body's tags: nothing to lay out.
            ++s_.intElement;
            continue;
        }
        // Text that would start over text already on the pen's line, or on a
        // line a tag has ended, starts on the line below.
        const PlacedLine& placed = s_.placedLine;
        if (!rec.blnIsTag && !s_.blnHidden && onPlacedLine() &&
            (placed.ended || s_.lngX < placed.right))
            leavePlacedLine(rec);
        rec.lngTop = s_.lngY;
        rec.lngIndent = 0;
        rec.lngLeft = s_.lngX;
        if (rec.lngKind != kCell)
            rec.blnCenter = rec.blnCenter || s_.blnAlignCenter;
        if (!rec.blnIsTag) {
            if (s_.blnHidden) {
                ++s_.intElement;
            } else {
                rec.lngIndent = s_.lngWrapIndent;
                renderRun();
            }
        } else {
            const int16_t index = s_.intElement;
            const int32_t kind = rec.lngKind;
            layoutTag(kind);
            if (kind != kComment) {
                HTMLElement& tag = element(index);
                tag.lngBottom =
                    fitLong(int64_t{s_.lngY} + s_.lngLineHeight + fields_.mintDefaultSpacing);
                tag.lngRight = s_.lngLinkRight;
            }
            s_.intElement = static_cast<int16_t>(index + 1);
        }
        if (int64_t{s_.lngY} > int64_t{fields_.mlngPageHeight} - 10)
            growPageHeight(int64_t{s_.lngY} + s_.lngLineHeight);
    }
}

void PageLayout::renderRun() {
    // Inside a table the text keeps half the cell spacing free on both sides.
    int32_t leftMargin = s_.lngLeftMargin;
    int32_t rightInset = fields_.mintDefaultSpacing;
    if (s_.blnInTable) {
        const int16_t half = static_cast<int16_t>(innermostTable().intCellSpacing / 2);
        leftMargin = fitLong(int64_t{leftMargin} + half);
        rightInset = half;
    }
    mRenderTextRun(s_.intElement, s_.lngX, s_.lngY, s_.blnAlignRight, s_.blnAlignCenter,
                   s_.lngRightLimit, leftMargin, s_.lngLinkRight, s_.lngLineHeight, s_.intOpenLink,
                   s_.blnBlankLine, s_.blnLinkStart, s_.sngBaseFontSize, s_.lngIndentUnit,
                   rightInset);
    // The flow leaves the pen at its last line's start; that line holds its
    // text up to where the text ends.
    if (flowRight_ >= 0)
        notePlaced(flowRight_);
}

bool PageLayout::onPlacedLine() const {
    const PlacedLine& placed = s_.placedLine;
    return placed.placed && placed.top == s_.lngY && placed.margin == s_.lngLeftMargin;
}

// What was just placed on the pen's line, ending at right, with the line
// height in force.
void PageLayout::notePlaced(int32_t right) {
    PlacedLine& placed = s_.placedLine;
    const int32_t below = fitLong(int64_t{s_.lngY} + s_.lngLineHeight);
    if (onPlacedLine()) {
        placed.right = std::max(placed.right, right);
        placed.below = std::max(placed.below, below);
        return;
    }
    placed = PlacedLine{true, false, s_.lngY, below, s_.lngLeftMargin, right};
}

// A block's start or end: what follows does not go on on the pen's line.
void PageLayout::endPlacedLine() {
    if (onPlacedLine())
        s_.placedLine.ended = true;
}

void PageLayout::leavePlacedLine(HTMLElement& rec) {
    const int32_t top = s_.lngY;
    lineStart();
    s_.lngY = s_.placedLine.below;
    resetLineHeight();
    wrapAtPen(rec);
    s_.blnBlankLine = true;
    s_.placedLine.placed = false;
    // A link opened on the line left, with nothing of it placed yet, begins
    // on the new line: its box holds only what is drawn of it.
    if (s_.intOpenLink >= 0) {
        HTMLElement& open = element(s_.intOpenLink);
        if (open.lngTop == top && open.lngLeft == s_.lngLinkRight) {
            open.lngTop = s_.lngY;
            open.lngLeft = s_.lngX;
            s_.lngLinkRight = s_.lngX;
        }
    }
}

// The rule of each tag kind, in the order of the kind table. Kinds without
// a case (unknown tags, HEAD, TITLE, BODY, NOFRAMES, THEAD, TBODY, TFOOT,
// SUB, SUP) get only the marking and the box the walk gives every tag.
// CENTER and FORM are blocks: they and their ends end the pen's line.
void PageLayout::layoutTag(int32_t kind) {
    switch (kind) {
    case kBold:
    case kBoldEnd:
        picHTML_.setFontBold(kind == kBold);
        break;
    case kItalic:
    case kItalicEnd:
        picHTML_.setFontItalic(kind == kItalic);
        break;
    case kUnderline:
    case kUnderlineEnd:
        picHTML_.setFontUnderline(kind == kUnderline);
        break;
    case kParagraph:
    case kDiv:
        layoutParagraph();
        break;
    case kParagraphEnd:
    case kDivEnd:
        layoutParagraphEnd();
        break;
    case kBreak:
        layoutBreak();
        break;
    case kRule:
        layoutRule();
        break;
    case kUnorderedList:
    case kOrderedList:
    case kUnorderedListEnd:
    case kOrderedListEnd:
        layoutList(kind);
        break;
    case kListItem:
        layoutListItem();
        break;
    case kBlockquote:
        layoutBlockquote();
        break;
    case kBlockquoteEnd:
        layoutBlockquoteEnd();
        break;
    case kHeading:
        layoutHeading();
        break;
    case kBig:
    case kSmall:
        setFontSizeOrFail(element(s_.intElement).sngFontSize);
        break;
    case kHeadingEnd:
    case kBigEnd:
    case kSmallEnd:
        layoutSizeEnd();
        break;
    case kFont:
        layoutFont();
        break;
    case kFontEnd:
        layoutFontEnd();
        break;
    case kAnchor:
    case kAnchorEnd:
        layoutAnchor(kind);
        break;
    case kImage:
        layoutImage();
        break;
    case kCenter:
    case kCenterEnd:
        endPlacedLine();
        s_.blnAlignCenter = kind == kCenter;
        break;
    case kForm:
        endPlacedLine();
        break;
    case kScript:
    case kStyle:
        s_.blnHidden = true;
        break;
    case kFormEnd:
        endPlacedLine();
        s_.blnHidden = false;
        break;
    case kScriptEnd:
    case kStyleEnd:
        s_.blnHidden = false;
        break;
    case kTable:
    case kTableEnd:
    case kRow:
    case kRowEnd:
    case kCell:
    case kCellEnd:
        mLayoutTableTag(kind);
        break;
    default:
        break;
    }
}

// Wrapped lines of what follows begin where the pen stands now.
void PageLayout::wrapAtPen(HTMLElement& rec) {
    s_.lngWrapIndent = fitLong(int64_t{s_.lngX} - s_.lngLeftMargin);
    storeWrapIndent(rec);
}

void PageLayout::layoutParagraph() {
    HTMLElement& rec = element(s_.intElement);
    lineStart();
    newLine();
    wrapAtPen(rec);
    resetLineHeight();
    s_.blnAlignRight = rec.blnRight;
    s_.blnAlignCenter = rec.blnCenter;
    // The first paragraph keeps the padding free on the right.
    const int32_t scaleWidth = picHTML_.scaleWidth();
    if (s_.lngRightLimit == scaleWidth)
        s_.lngRightLimit = fitLong(int64_t{scaleWidth} - fields_.mintDefaultPadding);
}

void PageLayout::layoutParagraphEnd() {
    HTMLElement& rec = element(s_.intElement);
    // The alignment of the block around, not of what the paragraph set.
    s_.blnAlignRight = false;
    s_.blnAlignCenter = false;
    if (const HTMLElement* div = findAncestor(rec, kDiv)) {
        s_.blnAlignRight = div->blnRight;
        s_.blnAlignCenter = div->blnCenter;
    } else if (const HTMLElement* cell = findAncestor(rec, kCell)) {
        s_.blnAlignRight = cell->blnRight;
        s_.blnAlignCenter = cell->blnCenter;
    } else if (findAncestor(rec, kCenter)) {
        s_.blnAlignCenter = true;
    }
    lineStart();
    wrapAtPen(rec);
    // One empty line after a paragraph, none after one that has just begun.
    if (!s_.blnBlankLine) {
        newLine();
        resetLineHeight();
        s_.blnBlankLine = true;
    } else {
        s_.blnBlankLine = false;
    }
    const int32_t scaleWidth = picHTML_.scaleWidth();
    if (int64_t{scaleWidth} - fields_.mintDefaultPadding == s_.lngRightLimit)
        s_.lngRightLimit = scaleWidth;
}

void PageLayout::layoutBreak() {
    lineStart();
    newLine();
    resetLineHeight();
    wrapAtPen(element(s_.intElement));
    s_.blnBlankLine = true;
}

// A rule is drawn across the top of the pen's line; it starts no new line
// of its own.
void PageLayout::layoutRule() {
    s_.lngX = s_.lngLeftMargin;
    picHTML_.line(s_.lngLeftMargin, s_.lngY,
                  fitLong(int64_t{s_.lngRightLimit} - fields_.mintDefaultPadding), s_.lngY,
                  picHTML_.foreColor());
    s_.lngY = fitLong(int64_t{s_.lngY} + fields_.mintDefaultSpacing + 1);
}

void PageLayout::layoutBlockquote() {
    newLine();
    if (!s_.blnBlankLine) {
        newLine();
        resetLineHeight();
    }
    s_.lngX = fitLong(int64_t{s_.lngLeftMargin} + s_.lngIndentUnit);
    s_.lngBlockIndent = fitLong(int64_t{s_.lngBlockIndent} + s_.lngIndentUnit);
    s_.lngWrapIndent = s_.lngBlockIndent;
    storeWrapIndent(element(s_.intElement));
}

void PageLayout::layoutBlockquoteEnd() {
    newLine();
    resetLineHeight();
    s_.lngX = fitLong(int64_t{s_.lngX} - s_.lngIndentUnit);
    s_.lngBlockIndent = fitLong(int64_t{s_.lngBlockIndent} - s_.lngIndentUnit);
    s_.lngWrapIndent = s_.lngBlockIndent;
    storeWrapIndent(element(s_.intElement));
}

void PageLayout::layoutHeading() {
    lineStart();
    setFontSizeOrFail(element(s_.intElement).sngFontSize);
    picHTML_.setFontBold(true);
    resetLineHeight();
    resetIndentUnit();
    // Once something is drawn, a heading moves down by its own height.
    if (picHTML_.currentY() > fields_.mintDefaultPadding && !s_.blnInTable) {
        newLine();
        resetLineHeight();
    }
}

// The closing tags of headings, BIG and SMALL: a line of its own after
// them, and the base size back.
void PageLayout::layoutSizeEnd() {
    lineStart();
    newLine();
    resetLineHeight();
    setFontSizeOrFail(s_.sngBaseFontSize);
    picHTML_.setFontBold(false);
    resetLineHeight();
    resetIndentUnit();
}

void PageLayout::layoutFont() {
    const HTMLElement& rec = element(s_.intElement);
    // Each setting on its own: one the page refuses is skipped. The line
    // height and indentation step stay until a rule resets them.
    picHTML_.setFontName(rec.strFontFace);
    picHTML_.setFontSize(rec.sngFontSize);
    picHTML_.setForeColor(rec.lngColor);
    s_.sngBaseFontSize = rec.sngFontSize;
}

void PageLayout::layoutFontEnd() {
    drawing_.mResetDrawingFont();
    s_.sngBaseFontSize = fields_.msngDefaultFontSize;
    resetLineHeight();
    resetIndentUnit();
}

void PageLayout::layoutList(int32_t kind) {
    HTMLElement& rec = element(s_.intElement);
    if (kind == kUnorderedList || kind == kOrderedList) {
        s_.intListLevel = fitInteger(int64_t{s_.intListLevel} + 1);
        std::array<int16_t, 2>& level = listLevel(s_.intListLevel);
        level[0] = kind == kOrderedList ? 1 : 0;
        if (kind == kOrderedList)
            level[1] = 0;
        s_.lngBlockIndent = fitLong(int64_t{s_.lngBlockIndent} + s_.lngIndentUnit);
        s_.lngWrapIndent = fitLong(int64_t{s_.lngBlockIndent} + s_.lngIndentUnit);
        storeWrapIndent(rec);
        // Only a top-level list stands apart from the text before it.
        if (s_.intListLevel == 1 && !s_.blnBlankLine) {
            newLine();
            resetLineHeight();
            s_.blnBlankLine = true;
        } else {
            s_.blnBlankLine = false;
        }
        return;
    }
    // An unmatched closing tag takes the level below 0 without failing; the
    // next list step at that level fails.
    listLevel(s_.intListLevel)[0] = 0;
    s_.intListLevel = fitInteger(int64_t{s_.intListLevel} - 1);
    const int64_t indent = int64_t{s_.lngBlockIndent} - s_.lngIndentUnit;
    s_.lngBlockIndent = indent < 0 ? 0 : fitLong(indent);
    s_.lngWrapIndent = s_.lngBlockIndent;
    storeWrapIndent(rec);
    if (s_.intListLevel == 0 && !s_.blnBlankLine) {
        newLine();
        resetLineHeight();
        s_.blnBlankLine = true;
    } else {
        s_.blnBlankLine = false;
    }
}

void PageLayout::layoutListItem() {
    HTMLElement& rec = element(s_.intElement);
    lineStart();
    newLine();
    resetLineHeight();
    rec.lngTop = s_.lngY;
    rec.lngIndent = s_.lngBlockIndent;
    std::array<int16_t, 2>& level = listLevel(s_.intListLevel);
    const bool numbered = level[0] != 0;
    if (numbered) {
        level[1] = fitInteger(int64_t{level[1]} + 1);
        rec.blnNumbered = true;
        rec.intNumber = level[1];
    }
    const std::string marker = numbered ? std::to_string(level[1]) + ". " : kBulletMarker;
    picHTML_.setCurrentX(static_cast<double>(fitLong(int64_t{s_.lngLeftMargin} + rec.lngIndent)));
    picHTML_.setCurrentY(s_.lngY);
    picHTML_.print(marker);
    // Numbered items leave the room of one wide digit, whatever the number.
    const double advance = picHTML_.textWidth(numbered ? "W. " : marker);
    s_.lngX = roundToLong(s_.lngX + advance);
    s_.lngWrapIndent = fitLong(int64_t{s_.lngX} - s_.lngLeftMargin);
}

void PageLayout::layoutAnchor(int32_t kind) {
    if (!fields_.mblnEnableAnchors)
        return;
    HTMLElement& rec = element(s_.intElement);
    if (kind == kAnchor) {
        if (!rec.strHref.empty()) {
            picHTML_.setForeColor(fields_.document.mlngLinkColor);
            s_.blnLinkStart = true;
        }
        s_.intOpenLink = s_.intElement;
        s_.lngLinkRight = s_.lngX;
        return;
    }
    picHTML_.setFontUnderline(false);
    s_.blnLinkStart = false;
    picHTML_.setForeColor(fields_.document.mlngTextColor);
    if (s_.intOpenLink != -1) {
        HTMLElement& open = element(s_.intOpenLink);
        open.lngBottom = fitLong(int64_t{s_.lngY} - fields_.mintDefaultSpacing + s_.lngLineHeight);
        open.lngRight = s_.lngLinkRight;
        s_.intOpenLink = -1;
    }
}

void PageLayout::layoutImage() {
    HTMLElement& rec = element(s_.intElement);
    s_.picture = drawing_.loadImage(rec.strSrc);
    const int16_t padding = fields_.mintDefaultPadding;
    // After a block's start or end, on a line of its own.
    if (onPlacedLine() && s_.placedLine.ended) {
        leavePlacedLine(rec);
        rec.lngTop = s_.lngY;
    }
    // Below the first line, a picture after text starts a line of its own.
    if (s_.lngY > padding && !s_.blnInTable && !s_.blnBlankLine) {
        newLine();
        rec.lngTop = s_.lngY;
        resetLineHeight();
    }
    // Sizes already set (by WIDTH and HEIGHT, or by an earlier pass) stay.
    if (s_.picture.isNull()) {
        if (rec.lngImageWidth == 0)
            rec.lngImageWidth = 24;
        if (rec.lngImageHeight == 0)
            rec.lngImageHeight = 24;
        rec.intBorder = 1;
    } else {
        if (rec.lngImageWidth == 0)
            rec.lngImageWidth = roundToLong(DrawSurface::scaleX(pictureWidthHimetric(s_.picture)));
        if (rec.lngImageHeight == 0)
            rec.lngImageHeight =
                roundToLong(DrawSurface::scaleY(pictureHeightHimetric(s_.picture)));
    }
    const int64_t width = rec.lngImageWidth;
    const int64_t height = rec.lngImageHeight;
    const int64_t border = rec.intBorder;
    const int64_t hspace = rec.intHSpace;
    const int64_t vspace = rec.intVSpace;
    if (s_.blnAlignCenter || rec.blnCenter) {
        rec.blnCenter = true;
        const int64_t left = s_.lngLeftMargin;
        s_.lngX = fitLong(std::max(left, left + (s_.lngRightLimit - left - width) / 2));
    }
    s_.lngX = fitLong(s_.lngX + hspace);
    const int32_t top = fitLong(s_.lngY + vspace);
    if (border > 0)
        drawing_.mDrawBevel(true, s_.lngX, top, fitLong(s_.lngX + width + border),
                            fitLong(top + height + border));
    s_.lngX = fitLong(s_.lngX + border);
    if (!s_.picture.isNull()) {
        picHTML_.paintPicture(s_.picture, s_.lngX, top, static_cast<double>(width),
                              static_cast<double>(height));
        s_.picture = QImage();
    }
    s_.lngX = fitLong(s_.lngX + width + border + hspace);
    const int64_t needed = height + 2 * border + 2 * vspace;
    if (s_.lngLineHeight < needed)
        s_.lngLineHeight = fitLong(needed);
    s_.lngLinkRight = s_.lngX;
    notePlaced(s_.lngX);
    if (!s_.blnPaintPass && fields_.mblnEnableScroll &&
        fields_.mlngPageWidth < int64_t{s_.lngX} + padding)
        growPageWidth(int64_t{s_.lngX} + padding);
}

} // namespace zel::html
