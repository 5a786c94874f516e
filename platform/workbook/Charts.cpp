#include "platform/workbook/Charts.h"

#include "platform/workbook/NumberFormats.h"
#include "platform/workbook/Pivot.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>

namespace zel::workbook {

namespace {

constexpr size_t kMaxSeries = 255;

// Whether a cell reads as a label: text, or a date or time (a number in
// a date or time format), as a spreadsheet program takes a column of
// dates for the categories.
bool isLabel(const CellValue& v) {
    return v.kind == CellKind::Text || (v.kind == CellKind::Number && isDateTimeFormat(v.format));
}

// Whether every filled cell of the area is a label and one at least is.
bool labelsOnly(const Worksheet& sheet, const Area& area) {
    bool any = false;
    for (uint32_t r = area.firstRow; r <= area.lastRow; ++r)
        for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) {
            const CellValue v = sheet.cell({r, c});
            if (isLabel(v))
                any = true;
            else if (v.kind != CellKind::Empty)
                return false;
        }
    return any;
}

// Whether a cell of the area holds a value a chart draws (a number, a
// logical value, or a formula's result).
bool hasValues(const Worksheet& sheet, const Area& area) {
    for (uint32_t r = area.firstRow; r <= area.lastRow; ++r)
        for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) {
            const CellKind k = sheet.cell({r, c}).kind;
            if (k != CellKind::Text && k != CellKind::Empty)
                return true;
        }
    return false;
}

// References to areas of one sheet as a chart takes them: one area as
// it is, several as a list in brackets.
class SheetRefs {
public:
    explicit SheetRefs(const Worksheet& sheet) : prefix_(quoteSheetName(sheet.name()) + "!") {}

    std::string operator()(const Area& a) const { return "=" + prefix_ + areaName(a, true); }

    std::string operator()(const std::vector<Area>& areas) const {
        if (areas.size() == 1)
            return (*this)(areas.front());
        std::string out = "=(";
        for (size_t i = 0; i < areas.size(); ++i)
            out += (i ? "," : "") + prefix_ + areaName(areas[i], true);
        return out + ")";
    }

private:
    std::string prefix_;
};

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
    // The label rows and columns lead the area; the first of each is
    // looked for beside the top-left cell, which belongs to neither.
    uint32_t labelRows = 0, labelCols = 0;
    if (area.rows() > 1 && area.columns() > 1) {
        const bool blankCorner = sheet.cell(area.topLeft()).kind == CellKind::Empty;
        if (blankCorner ||
            labelsOnly(sheet, {area.firstRow, area.firstCol + 1, area.firstRow, area.lastCol}))
            labelRows = 1;
        if (blankCorner ||
            labelsOnly(sheet, {area.firstRow + 1, area.firstCol, area.lastRow, area.firstCol}))
            labelCols = 1;
        // More labels while the columns (rows) after them still hold values.
        while (labelCols > 0 && labelCols + 1 < area.columns() &&
               labelsOnly(sheet, {area.firstRow + labelRows, area.firstCol + labelCols,
                                  area.lastRow, area.firstCol + labelCols}) &&
               hasValues(sheet, {area.firstRow + labelRows, area.firstCol + labelCols + 1,
                                 area.lastRow, area.lastCol}))
            ++labelCols;
        while (labelRows > 0 && labelRows + 1 < area.rows() &&
               labelsOnly(sheet, {area.firstRow + labelRows, area.firstCol + labelCols,
                                  area.firstRow + labelRows, area.lastCol}) &&
               hasValues(sheet, {area.firstRow + labelRows + 1, area.firstCol + labelCols,
                                 area.lastRow, area.lastCol}))
            ++labelRows;
    }
    const uint32_t r0 = area.firstRow + labelRows;
    const uint32_t c0 = area.firstCol + labelCols;
    const SheetRefs ref(sheet);
    std::vector<ChartSeries> out;
    if (byColumns) {
        for (uint32_t c = c0; c <= area.lastCol && out.size() < kMaxSeries; ++c) {
            ChartSeries s;
            s.values = ref(Area{r0, c, area.lastRow, c});
            if (labelRows)
                s.name = ref(Area{area.firstRow, c, r0 - 1, c});
            if (labelCols)
                s.categories = ref(Area{r0, area.firstCol, area.lastRow, c0 - 1});
            out.push_back(std::move(s));
        }
    } else {
        for (uint32_t r = r0; r <= area.lastRow && out.size() < kMaxSeries; ++r) {
            ChartSeries s;
            s.values = ref(Area{r, c0, r, area.lastCol});
            if (labelCols)
                s.name = ref(Area{r, area.firstCol, r, c0 - 1});
            if (labelRows)
                s.categories = ref(Area{area.firstRow, c0, r0 - 1, area.lastCol});
            out.push_back(std::move(s));
        }
    }
    return out;
}

std::vector<ChartSeries> pivotChartSeries(const Worksheet& home, const PivotTable& pivot) {
    const PivotLayout& lay = pivot.layout();
    if (lay.itemRows.empty() || lay.itemColumns.empty())
        return {};
    const SheetRefs ref(home);
    auto overItems = [&](uint32_t firstCol, uint32_t lastCol) {
        std::vector<Area> areas;
        for (const auto& [first, last] : lay.itemRows)
            areas.push_back({first, firstCol, last, lastCol});
        return ref(areas);
    };
    // A table without row fields has no labels for its one row.
    const std::string categories =
        lay.labelColumns > 0 ? overItems(0, lay.labelColumns - 1) : std::string();
    std::vector<ChartSeries> out;
    for (uint32_t c : lay.itemColumns) {
        if (out.size() >= kMaxSeries)
            break;
        ChartSeries s;
        s.name = ref(Area{lay.headerRows.first, c, lay.headerRows.second, c});
        s.categories = categories;
        s.values = overItems(c, c);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<ChartSeries> seriesOf(const Workbook& book, const ChartSheet& chart) {
    if (chart.pivot) {
        const Worksheet* home = book.sheetById(chart.pivot->sheetId());
        return home ? pivotChartSeries(*home, *chart.pivot) : std::vector<ChartSeries>{};
    }
    const Worksheet* source = chart.sourceSheetId ? book.sheetById(chart.sourceSheetId) : nullptr;
    if (!source || !chart.source)
        return {};
    return chartSeries(*source, *chart.source, chart.plotBy);
}

} // namespace zel::workbook
