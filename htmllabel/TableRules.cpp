// The rules of the table tags (TABLE, TR, TD, TH and their closing tags).
//
// A table is laid out row by row, its cells side by side, growing the
// table, the row and the page as content arrives. Heights settle over the
// two passes: the measuring pass accumulates them into the TABLE, TR and
// cell records, and the painting pass reads them back, to draw backgrounds
// of the right size before the content and to place each cell's content
// vertically.
//
// The fixed state ends a pass: a seventeenth nested table, an eighteenth
// cell in a row, and a row or cell tag (or a /TABLE) while no table is open
// each fail at the first step that reads a record that is not there.
#include "htmllabel/PageLayout.h"

#include "htmllabel/LayoutAbort.h"

namespace zel::html {

namespace {

// Half a whole number, truncated toward zero.
constexpr int64_t halved(int64_t v) {
    return v / 2;
}

} // namespace

TableLayout& PageLayout::tableAt(int64_t level) {
    if (level < 0 || level >= kOpenTables)
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return s_.atTables[static_cast<size_t>(level)];
}

TableLayout& PageLayout::innermostTable() {
    return tableAt(int64_t{s_.intTableLevel} - 1);
}

const TableLayout& PageLayout::innermostTable() const {
    const int64_t level = int64_t{s_.intTableLevel} - 1;
    if (level < 0 || level >= kOpenTables)
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    return s_.atTables[static_cast<size_t>(level)];
}

void PageLayout::mLayoutTableTag(int32_t kind) {
    switch (kind) {
    case kTable:
        layoutTable();
        break;
    case kTableEnd:
        layoutTableEnd();
        break;
    case kRow:
        layoutRow();
        break;
    case kRowEnd:
        layoutRowEnd();
        break;
    case kCell:
        layoutCell();
        break;
    case kCellEnd:
        layoutCellEnd();
        break;
    default:
        break;
    }
}

// The parent of rec that a rule writes into, or null at the root.
HTMLElement* PageLayout::parentOf(const HTMLElement& rec) {
    const HTMLElement* parent = fields_.document.mblnGetParent(rec);
    return parent ? &element(parent->intIndex) : nullptr;
}

void PageLayout::layoutTable() {
    const int16_t index = s_.intElement;
    HTMLElement& e = element(index);
    const int16_t padding = fields_.mintDefaultPadding;
    if (s_.intTableLevel < 0)
        s_.intTableLevel = 0;
    const int64_t level = s_.intTableLevel;
    // An outermost table starts below whatever is already on the pen's line.
    if (!s_.blnInTable) {
        if (s_.lngY > padding || (s_.lngY == padding && picHTML_.currentX() > s_.lngLeftMargin)) {
            newLine();
            resetLineHeight();
            e.lngTop = s_.lngY;
        }
    }
    s_.blnInTable = true;

    TableLayout& t = tableAt(level);
    // A width of 1 or less is a share of the room between the margins.
    const double room =
        static_cast<double>(int64_t{s_.lngRightLimit} - 2 * int64_t{padding} - s_.lngLeftMargin);
    const double width = e.sngWidth <= 1 ? e.sngWidth * room : e.sngWidth;
    t.lngTableWidth = roundToLong(width);
    e.lngWidth = t.lngTableWidth;
    fields_.document.mSizeTableColumns(e);

    t.lngTableTop = s_.lngY;
    t.lngRowTop = fitLong(int64_t{s_.lngY} + e.intBorder + e.intCellSpacing);
    t.lngRowHeight = 0;
    t.intBorder = e.intBorder;
    if (s_.blnPaintPass)
        t.lngTableHeight = e.lngHeight;
    else
        t.lngTableHeight = e.sngHeight > 1 ? roundToLong(e.sngHeight) : 2 * int32_t{e.intBorder};
    t.intCellPadding = e.intCellPadding;
    t.intCellSpacing = e.intCellSpacing;
    t.intTableElement = index;

    const int64_t left = s_.lngLeftMargin;
    const int64_t plainX = level == 0 ? left : left + t.intCellPadding;
    int64_t x = plainX;
    if (e.blnCenter) {
        // A centred table too wide for the room starts where a plain one does.
        x = left + halved(int64_t{s_.lngRightLimit} - left - t.lngTableWidth);
        if (x < left)
            x = plainX;
    }
    t.lngTableX = fitLong(x);

    if (s_.blnPaintPass) {
        const int64_t bottom = int64_t{t.lngTableTop} + t.lngTableHeight + t.intCellSpacing - 1;
        if (e.blnHasBgColor)
            picHTML_.box(t.lngTableX, t.lngTableTop,
                         static_cast<double>(fitLong(int64_t{t.lngTableX} + t.lngTableWidth - 1)),
                         static_cast<double>(fitLong(bottom)), e.lngBgColor);
        if (t.intBorder > 0)
            drawing_.mDrawBevel(false, t.lngTableX, t.lngTableTop,
                                fitLong(int64_t{t.lngTableX} + t.lngTableWidth + 1),
                                fitLong(bottom));
    }

    t.blnOuterCenter = s_.blnAlignCenter;
    s_.blnAlignCenter = false;
    s_.intTableLevel = fitInteger(level + 1);

    if (!s_.blnPaintPass && fields_.mblnEnableScroll &&
        fields_.mlngPageWidth < int64_t{e.lngWidth} + padding)
        growPageWidth(int64_t{e.lngWidth} + padding);
}

void PageLayout::layoutRow() {
    HTMLElement& r = element(s_.intElement);
    lineStart();
    r.lngIndent = fitLong(int64_t{s_.lngX} - s_.lngLeftMargin);
    TableLayout& t = innermostTable();
    t.lngRowHeight = r.sngHeight > 1 ? roundToLong(r.sngHeight) : t.intCellSpacing;
    t.lngNextCellX = fitLong(int64_t{t.intBorder} + t.intCellSpacing);
    t.intCellCount = 0;
}

void PageLayout::layoutCell() {
    HTMLElement& c = element(s_.intElement);
    const int64_t w = c.lngWidth;
    s_.blnAlignCenter = c.blnCenter;
    s_.blnAlignRight = c.blnRight;

    TableLayout& t = innermostTable();
    const int64_t cellLeft = int64_t{t.lngTableX} + t.lngNextCellX;
    s_.lngLeftMargin = fitLong(cellLeft + t.intBorder + t.intCellPadding);
    s_.lngRightLimit = fitLong(w + cellLeft - 2 * int64_t{t.intBorder} - t.intCellPadding);
    s_.lngX = s_.lngLeftMargin;

    const int64_t k = t.intCellCount;
    if (k < 0 || k >= static_cast<int64_t>(t.alngCellLeft.size()))
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    t.alngCellLeft[static_cast<size_t>(k)] = fitLong(cellLeft);
    const int32_t right = fitLong(int64_t{s_.lngRightLimit} + t.intCellPadding + t.intBorder);
    t.alngCellRight[static_cast<size_t>(k)] = right;
    if (int64_t{right} - t.lngTableX > t.lngTableWidth)
        t.lngTableWidth = fitLong(int64_t{right} - t.lngTableX);
    t.intCellCount = fitInteger(k + 1);

    if (!s_.blnPaintPass) {
        if (fields_.mblnEnableScroll && fields_.mlngPageWidth < t.lngTableWidth)
            growPageWidth(t.lngTableWidth);
        // The content starts below the cell's border and padding; its start
        // is kept in the cell until its end makes it the content's height.
        s_.lngY = fitLong(int64_t{t.lngRowTop} + t.intBorder + t.intCellPadding);
        c.lngHeight = s_.lngY;
        return;
    }

    // Without a border the background leaves the cell's last column and row
    // free, so that neighbouring backgrounds stay apart.
    const int64_t d = t.intBorder == 0 ? 1 : 0;
    const HTMLElement* row = fields_.document.mblnGetParent(c);
    const int64_t h = row ? int64_t{row->lngRowHeight} - d : t.lngRowHeight;
    if (c.blnHasBgColor)
        picHTML_.box(static_cast<double>(fitLong(cellLeft + t.intBorder)),
                     static_cast<double>(fitLong(int64_t{t.lngRowTop} + t.intBorder)),
                     static_cast<double>(fitLong(int64_t{s_.lngRightLimit} + t.intCellPadding - d)),
                     static_cast<double>(fitLong(int64_t{t.lngRowTop} + h - t.intBorder)),
                     c.lngBgColor);
    const double halfSpacing = t.intCellSpacing / 2.0;
    switch (c.lngVAlign) {
    case kVAlignTop:
        s_.lngY = roundToLong(t.lngRowTop + halfSpacing + t.intCellPadding);
        break;
    case kVAlignCentre:
        s_.lngY = fitLong(int64_t{t.lngRowTop} + halved(h - c.lngHeight));
        break;
    case kVAlignBottom:
        s_.lngY = roundToLong(static_cast<double>(t.lngRowTop) + static_cast<double>(h) -
                              c.lngHeight - halfSpacing - 2.0 * t.intCellPadding);
        break;
    default:
        break;
    }
}

void PageLayout::layoutCellEnd() {
    HTMLElement& closing = element(s_.intElement);
    HTMLElement* cell = parentOf(closing);
    if (!s_.blnPaintPass && cell)
        cell->lngHeight = fitLong(int64_t{s_.lngY} - cell->lngHeight + s_.lngLineHeight -
                                  fields_.mintDefaultSpacing);

    // A cell that ended on a line of another height: the print position
    // goes below that line, so that the row takes it in.
    if (drawing_.standardLineHeight() != s_.lngLineHeight) {
        const int64_t below = int64_t{s_.lngY} + s_.lngLineHeight;
        if (picHTML_.currentY() < static_cast<double>(below))
            picHTML_.setCurrentY(static_cast<double>(fitLong(below)));
        resetLineHeight();
    }

    TableLayout& t = innermostTable();
    if (s_.blnPaintPass) {
        if (const HTMLElement* row = cell ? fields_.document.mblnGetParent(*cell) : nullptr)
            t.lngRowHeight = row->lngRowHeight;
    } else {
        const double reached = picHTML_.currentY() - t.lngRowTop;
        if (reached > t.lngRowHeight)
            t.lngRowHeight = roundToLong(reached);
    }

    const int64_t last = int64_t{t.intCellCount} - 1;
    if (last < 0 || last >= static_cast<int64_t>(t.alngCellRight.size()))
        throw LayoutAbort(kErrSubscript, kSubscriptOutOfRange);
    t.lngNextCellX = fitLong(int64_t{t.alngCellRight[static_cast<size_t>(last)]} +
                             t.intCellSpacing + t.intBorder - t.lngTableX);

    // The alignment of the block around the cell: a division, else a cell
    // of an enclosing table, else centring.
    s_.blnAlignRight = false;
    s_.blnAlignCenter = false;
    const HTMLElement* outerCell = cell ? findAncestor(*cell, kCell) : nullptr;
    if (const HTMLElement* div = findAncestor(closing, kDiv)) {
        s_.blnAlignRight = div->blnRight;
        s_.blnAlignCenter = div->blnCenter;
    } else if (outerCell) {
        s_.blnAlignRight = outerCell->blnRight;
        s_.blnAlignCenter = outerCell->blnCenter;
    } else if (findAncestor(closing, kCenter)) {
        s_.blnAlignCenter = true;
    }
}

void PageLayout::layoutRowEnd() {
    HTMLElement& closing = element(s_.intElement);
    TableLayout& t = innermostTable();
    // A row whose content never moved the pen down still takes a line.
    if (s_.lngY <= t.lngRowTop)
        newLine();
    lineStart();
    const int64_t step = int64_t{t.lngRowHeight} + t.intCellSpacing + t.intBorder;
    if (!s_.blnPaintPass && step > 0)
        t.lngTableHeight = fitLong(t.lngTableHeight + step);
    if (t.intBorder > 0) {
        const int32_t bottom = fitLong(int64_t{t.lngRowTop} + t.lngRowHeight);
        for (int k = 0; k < t.intCellCount && k < static_cast<int>(t.alngCellLeft.size()); ++k)
            drawing_.mDrawBevel(true, t.alngCellLeft[static_cast<size_t>(k)], t.lngRowTop,
                                t.alngCellRight[static_cast<size_t>(k)], bottom);
    }
    if (!s_.blnPaintPass)
        if (HTMLElement* row = parentOf(closing))
            row->lngRowHeight = t.lngRowHeight;
    t.lngRowTop = fitLong(int64_t{t.lngRowTop} + step);
}

void PageLayout::layoutTableEnd() {
    HTMLElement& closing = element(s_.intElement);
    const int64_t closingLevel = int64_t{s_.intTableLevel} - 1;
    if (!s_.blnPaintPass) {
        const TableLayout& t = tableAt(closingLevel);
        if (HTMLElement* table = parentOf(closing))
            table->lngHeight = t.lngTableHeight;
    }
    s_.intTableLevel = fitInteger(closingLevel);
    resetLineHeight();
    if (s_.intTableLevel > 0) {
        // Back in the enclosing table's cell, whose right limit the nested
        // table's last cell left as it was.
        const TableLayout& o = innermostTable();
        s_.lngLeftMargin = fitLong(int64_t{o.lngTableX} + o.lngNextCellX + o.intCellPadding);
        lineStart();
        s_.blnAlignCenter = o.blnOuterCenter;
    } else {
        s_.lngLeftMargin = fields_.mintDefaultPadding;
        s_.lngX = s_.lngLeftMargin;
        s_.lngRightLimit = picHTML_.scaleWidth();
        s_.blnInTable = false;
    }
    const TableLayout& t = tableAt(closingLevel);
    s_.lngY = fitLong(int64_t{t.lngTableTop} + t.lngTableHeight - halved(t.intCellSpacing));
    resetLineHeight();
}

} // namespace zel::html
