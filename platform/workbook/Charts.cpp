#include "platform/workbook/Charts.h"

#include "platform/workbook/Workbook.h"

#include <algorithm>

namespace zel::workbook {

namespace {

constexpr size_t kMaxSeries = 255;

// Whether every filled cell of the area holds text and one at least does.
bool textOnly(const Worksheet& sheet, const Area& area) {
    bool any = false;
    for (uint32_t r = area.firstRow; r <= area.lastRow; ++r)
        for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) {
            const CellKind k = sheet.cell({r, c}).kind;
            if (k == CellKind::Text)
                any = true;
            else if (k != CellKind::Empty)
                return false;
        }
    return any;
}

} // namespace

std::vector<ChartSeries> chartSeries(const Worksheet& sheet, const Area& asked,
                                     ChartSheet::PlotBy plotBy) {
    // Whole rows and columns are drawn as far as the sheet has cells.
    const std::optional<Area> used = sheet.usedArea();
    if (!used)
        return {};
    const Area area{std::max(asked.firstRow, used->firstRow),
                    std::max(asked.firstCol, used->firstCol),
                    std::min(asked.lastRow, used->lastRow), std::min(asked.lastCol, used->lastCol)};
    if (area.firstRow > area.lastRow || area.firstCol > area.lastCol)
        return {};
    const bool byColumns = plotBy == ChartSheet::PlotBy::Columns ||
                           (plotBy == ChartSheet::PlotBy::Shape && area.rows() > area.columns());
    // The headers are looked for beside the top-left cell, which belongs to
    // neither.
    const bool headRow =
        area.rows() > 1 && area.columns() > 1 &&
        textOnly(sheet, {area.firstRow, area.firstCol + 1, area.firstRow, area.lastCol});
    const bool headCol =
        area.rows() > 1 && area.columns() > 1 &&
        textOnly(sheet, {area.firstRow + 1, area.firstCol, area.lastRow, area.firstCol});
    const uint32_t r0 = area.firstRow + (headRow ? 1 : 0);
    const uint32_t c0 = area.firstCol + (headCol ? 1 : 0);
    const std::string prefix = "=" + quoteSheetName(sheet.name()) + "!";
    auto ref = [&](const Area& a) { return prefix + areaName(a, true); };
    std::vector<ChartSeries> out;
    if (byColumns) {
        for (uint32_t c = c0; c <= area.lastCol && out.size() < kMaxSeries && r0 <= area.lastRow;
             ++c) {
            ChartSeries s;
            s.values = ref({r0, c, area.lastRow, c});
            if (headRow)
                s.name = ref(Area::cell({area.firstRow, c}));
            if (headCol)
                s.categories = ref({r0, area.firstCol, area.lastRow, area.firstCol});
            out.push_back(std::move(s));
        }
    } else {
        for (uint32_t r = r0; r <= area.lastRow && out.size() < kMaxSeries && c0 <= area.lastCol;
             ++r) {
            ChartSeries s;
            s.values = ref({r, c0, r, area.lastCol});
            if (headCol)
                s.name = ref(Area::cell({r, area.firstCol}));
            if (headRow)
                s.categories = ref({area.firstRow, c0, area.firstRow, area.lastCol});
            out.push_back(std::move(s));
        }
    }
    return out;
}

} // namespace zel::workbook
