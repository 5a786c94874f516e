// The element tree over the flat records: building it, walking it, and
// sizing the columns of a table.
#include "htmllabel/HtmlDocument.h"

#include "shared/ZelError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel::html {

namespace {

// A table's column widths: columns 0 to 16; any column further right has
// width 0.
constexpr int kColumns = 17;

int32_t roundToLong(double v) {
    const double r = std::nearbyint(v);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw ZelError(kErrOverflow, "Overflow", "HTMLLabel.mSizeTableColumns");
    return static_cast<int32_t>(r);
}

} // namespace

void HtmlDocument::mBuildHierarchy() {
    if (mElements.empty())
        return;
    int16_t pos = 0;
    mBuildChildren(pos, mElements[0]);
}

// Each container gathers the records after it until a closing tag of any
// name ends it; the closer is listed after its children but not counted.
// The open containers are kept on a stack of their own, so that no depth of
// nesting the host sends can exhaust the call stack.
int16_t HtmlDocument::mBuildChildren(int16_t& pos, HTMLElement& parent) {
    struct Open {
        int16_t index; // the container's record
        int16_t count; // its children so far
    };
    const int32_t count = mintElementCount();
    std::vector<Open> open{{parent.intIndex, 0}};
    // Ends the innermost container with n children; the one around it, if
    // any, counts it as one more child.
    const auto close = [&]() {
        const Open done = open.back();
        open.pop_back();
        mElements[done.index].intChildCount = done.count;
        if (!open.empty())
            ++open.back().count;
        return done.count;
    };
    for (;;) {
        if (pos + 1 >= count) {
            pos = static_cast<int16_t>(std::max<int32_t>(pos, count));
            // The end of the records ends every open container.
            int16_t n = 0;
            while (!open.empty())
                n = close();
            return n;
        }
        ++pos;
        Open& top = open.back();
        HTMLElement& rec = mElements[pos];
        mElements[top.index].aintChildren.push_back(pos);
        rec.intParent = top.index;
        rec.intPosition = top.count;
        if (rec.blnIsTag && isContainerKind(rec.lngKind)) {
            open.push_back({pos, 0});
        } else if (rec.blnIsTag && isCloserKind(rec.lngKind)) {
            const int16_t n = close();
            if (open.empty())
                return n;
        } else {
            ++top.count;
        }
    }
}

const HTMLElement* HtmlDocument::mblnGetParent(const HTMLElement& rec) const {
    if (rec.intParent < 1 || rec.intParent >= mintElementCount())
        return nullptr;
    return &mElements[rec.intParent];
}

const HTMLElement* HtmlDocument::mblnFindAncestor(const HTMLElement& rec, int32_t kind) const {
    const HTMLElement* p = mblnGetParent(rec);
    // A parent always stands before its child, so the climb ends.
    while (p && p->lngKind != kind) {
        const HTMLElement* up = mblnGetParent(*p);
        p = (up && up->intIndex < p->intIndex) ? up : nullptr;
    }
    return p;
}

const HTMLElement* HtmlDocument::mblnFirstChild(const HTMLElement& rec) const {
    if (rec.intChildCount < 1 || rec.aintChildren.empty())
        return nullptr;
    return &mElements[rec.aintChildren.front()];
}

const HTMLElement* HtmlDocument::mblnNextSibling(const HTMLElement& rec) const {
    const HTMLElement* parent = mblnGetParent(rec);
    if (!parent)
        return nullptr;
    const int p = rec.intPosition + 1;
    if (p >= parent->intChildCount || p >= static_cast<int>(parent->aintChildren.size()))
        return nullptr;
    return &mElements[parent->aintChildren[p]];
}

namespace {

// ---- table column sizing, step by step

// A table's columns as the sizing works them out.
struct ColumnWidths {
    int64_t columns = 0;  // as the spans of the first row give them
    int64_t used = 0;     // the columns that have a width: at most kColumns
    double available = 0; // the table's width less the spacing around the columns
    float width[kColumns] = {};
    double given = 0;  // the sum of the widths the cells give
    int automatic = 0; // columns whose cell gives no width
};

// The table's rows (its children that are TR), in order.
template <typename Visit>
void forEachRow(const HtmlDocument& doc, const HTMLElement& table, Visit&& visit) {
    for (const HTMLElement* r = doc.mblnFirstChild(table); r; r = doc.mblnNextSibling(*r))
        if (r->lngKind == kRow)
            visit(*r);
}

// A row's children, cells or not, in order.
template <typename Visit>
void forEachChild(const HtmlDocument& doc, const HTMLElement& row, Visit&& visit) {
    for (const HTMLElement* c = doc.mblnFirstChild(row); c; c = doc.mblnNextSibling(*c))
        visit(*c);
}

const HTMLElement* firstRow(const HtmlDocument& doc, const HTMLElement& table) {
    for (const HTMLElement* r = doc.mblnFirstChild(table); r; r = doc.mblnNextSibling(*r))
        if (r->lngKind == kRow)
            return r;
    return nullptr;
}

// The column count: the spans of the first row's children (children that
// are not cells add theirs too, normally 0); 0 without a first row.
int64_t columnCount(const HtmlDocument& doc, const HTMLElement* first) {
    int64_t columns = 0;
    if (first)
        forEachChild(doc, *first, [&](const HTMLElement& c) { columns += c.intColSpan; });
    return columns;
}

// What the columns share: the table's width less the spacing between the
// columns and at both edges.
ColumnWidths availableWidth(const HTMLElement& table, int64_t columns) {
    ColumnWidths widths;
    widths.columns = columns;
    widths.used = std::clamp<int64_t>(columns, 0, kColumns);
    widths.available = static_cast<double>(table.lngWidth) -
                       static_cast<double>(columns + 1) * table.intCellSpacing;
    return widths;
}

// The reference row: the first without spans, and with no more cells than
// there are column widths.
const HTMLElement* referenceRow(const HtmlDocument& doc, const HTMLElement& table) {
    const HTMLElement* reference = nullptr;
    forEachRow(doc, table, [&](const HTMLElement& r) {
        if (reference)
            return;
        bool spans = false;
        int cells = 0;
        forEachChild(doc, r, [&](const HTMLElement& c) {
            spans = spans || c.intColSpan > 1;
            cells += c.lngKind == kCell ? 1 : 0;
        });
        if (!spans && cells <= kColumns)
            reference = &r;
    });
    return reference;
}

// Each cell of the reference row gives its column a width: a fraction of
// the available width (below 1), pixels (above 1), or none (exactly 1,
// kept as 1 until the automatic columns are shared out).
void takeReferenceWidths(const HtmlDocument& doc, const HTMLElement& reference,
                         ColumnWidths& widths) {
    int c = 0;
    forEachChild(doc, reference, [&](const HTMLElement& cell) {
        if (cell.lngKind != kCell)
            return;
        float& width = widths.width[c];
        if (cell.sngWidth < 1) {
            width = static_cast<float>(cell.sngWidth * widths.available);
            widths.given += width;
        } else if (cell.sngWidth > 1) {
            width = cell.sngWidth;
            widths.given += width;
        } else {
            width = 1;
            ++widths.automatic;
        }
        ++c;
    });
}

// Without a reference row every column gets an equal share.
void shareEqually(ColumnWidths& widths) {
    for (int64_t c = 0; c < widths.used; ++c)
        widths.width[c] =
            static_cast<float>(widths.available / static_cast<double>(widths.columns));
}

// Columns without a width share what the given widths leave. A width of
// exactly 1 can also come from a percentage; with no automatic column
// there is nothing to share out.
void shareOutAutomatic(ColumnWidths& widths) {
    if (widths.automatic <= 0)
        return;
    const float share =
        static_cast<float>(roundToLong(widths.available - widths.given) / widths.automatic);
    for (int64_t c = 0; c < widths.used; ++c)
        if (widths.width[c] == 1)
            widths.width[c] = share;
}

// A table with a width in pixels grows to hold wider columns; narrower
// columns grow in proportion to fill the available width.
void fitToTable(ColumnWidths& widths, HTMLElement& table) {
    double total = 0;
    for (int64_t c = 0; c < widths.used; ++c)
        total += widths.width[c];
    if (total > 1 && table.sngWidth > 1 && total > table.lngWidth) {
        table.lngWidth = roundToLong(total);
    } else if (total < table.lngWidth && total != 0) {
        for (int64_t c = 0; c < widths.used; ++c)
            widths.width[c] = static_cast<float>(widths.width[c] / total * widths.available);
    }
}

// Every row's cells take their columns from the left; a cell spanning
// columns is as wide as those columns without the spacing between them.
void giveCellsWidths(HtmlDocument& doc, const HTMLElement& table, const ColumnWidths& widths) {
    forEachRow(doc, table, [&](const HTMLElement& row) {
        int64_t c = 0;
        forEachChild(doc, row, [&](const HTMLElement& child) {
            if (child.lngKind != kCell)
                return;
            HTMLElement& cell = doc.mElements[child.intIndex];
            cell.lngWidth = 0;
            for (int span = 0; span < cell.intColSpan; ++span, ++c) {
                if (c >= kColumns) {
                    c += cell.intColSpan - span; // columns past 16 add nothing
                    break;
                }
                cell.lngWidth = roundToLong(widths.width[c] + static_cast<double>(cell.lngWidth));
            }
        });
    });
}

} // namespace

void HtmlDocument::mSizeTableColumns(HTMLElement& table) {
    const HTMLElement* first = firstRow(*this, table);
    if (!first && mblnFirstChild(table))
        return; // children but no row: nothing to size
    ColumnWidths widths = availableWidth(table, columnCount(*this, first));
    if (const HTMLElement* reference = referenceRow(*this, table))
        takeReferenceWidths(*this, *reference, widths);
    else
        shareEqually(widths);
    shareOutAutomatic(widths);
    fitToTable(widths, table);
    giveCellsWidths(*this, table, widths);
}

} // namespace zel::html
