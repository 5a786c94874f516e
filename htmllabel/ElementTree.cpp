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

void HtmlDocument::mSizeTableColumns(HTMLElement& table) {
    const auto rows = [&](auto&& visit) {
        for (const HTMLElement* r = mblnFirstChild(table); r; r = mblnNextSibling(*r))
            if (r->lngKind == kRow)
                visit(*r);
    };
    const auto children = [&](const HTMLElement& row, auto&& visit) {
        for (const HTMLElement* c = mblnFirstChild(row); c; c = mblnNextSibling(*c))
            visit(*c);
    };

    // Column count: the spans of the first row's children.
    const HTMLElement* firstRow = nullptr;
    rows([&](const HTMLElement& r) {
        if (!firstRow)
            firstRow = &r;
    });
    if (!firstRow && mblnFirstChild(table))
        return; // children but no row: nothing to size
    int64_t columns = 0;
    if (firstRow)
        children(*firstRow, [&](const HTMLElement& c) { columns += c.intColSpan; });
    const int64_t used = std::clamp<int64_t>(columns, 0, kColumns);
    const double available = static_cast<double>(table.lngWidth) -
                             static_cast<double>(columns + 1) * table.intCellSpacing;

    // The reference row: the first without spans, and with no more cells
    // than there are column widths.
    const HTMLElement* reference = nullptr;
    rows([&](const HTMLElement& r) {
        if (reference)
            return;
        bool spans = false;
        int cells = 0;
        children(r, [&](const HTMLElement& c) {
            spans = spans || c.intColSpan > 1;
            cells += c.lngKind == kCell ? 1 : 0;
        });
        if (!spans && cells <= kColumns)
            reference = &r;
    });

    float width[kColumns] = {};
    double given = 0; // sum of the widths the cells give
    int automatic = 0;
    if (reference) {
        int c = 0;
        children(*reference, [&](const HTMLElement& cell) {
            if (cell.lngKind != kCell)
                return;
            if (cell.sngWidth < 1) {
                width[c] = static_cast<float>(cell.sngWidth * available);
                given += width[c];
            } else if (cell.sngWidth > 1) {
                width[c] = cell.sngWidth;
                given += width[c];
            } else {
                width[c] = 1;
                ++automatic;
            }
            ++c;
        });
    } else {
        for (int64_t c = 0; c < used; ++c)
            width[c] = static_cast<float>(available / static_cast<double>(columns));
    }

    // Columns without a width share what the given widths leave. A width of
    // exactly 1 can also come from a percentage; with no automatic column
    // there is nothing to share out.
    if (automatic > 0) {
        const float share = static_cast<float>(roundToLong(available - given) / automatic);
        for (int64_t c = 0; c < used; ++c)
            if (width[c] == 1)
                width[c] = share;
    }

    double total = 0;
    for (int64_t c = 0; c < used; ++c)
        total += width[c];
    if (total > 1 && table.sngWidth > 1 && total > table.lngWidth) {
        table.lngWidth = roundToLong(total);
    } else if (total < table.lngWidth && total != 0) {
        for (int64_t c = 0; c < used; ++c)
            width[c] = static_cast<float>(width[c] / total * available);
    }

    // Every row's cells take their columns from the left; a cell spanning
    // columns is as wide as those columns without the spacing between them.
    rows([&](const HTMLElement& row) {
        int64_t c = 0;
        children(row, [&](const HTMLElement& child) {
            if (child.lngKind != kCell)
                return;
            HTMLElement& cell = mElements[child.intIndex];
            cell.lngWidth = 0;
            for (int span = 0; span < cell.intColSpan; ++span, ++c) {
                if (c >= kColumns) {
                    c += cell.intColSpan - span; // columns past 16 add nothing
                    break;
                }
                cell.lngWidth = roundToLong(width[c] + static_cast<double>(cell.lngWidth));
            }
        });
    });
}

} // namespace zel::html
