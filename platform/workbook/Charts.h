// Chart sheets of a workbook: a chart drawn from an area of a worksheet,
// or from a pivot table, its kind given as the spreadsheet program's
// chart-type number. The writer draws each kind as the nearest one it can
// write (3-D kinds as their 2-D form), and builds the series from the
// source.
#pragma once

#include "platform/workbook/References.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::workbook {

class PivotTable;
class Workbook;
class Worksheet;

// xlColumnClustered: the kind a new chart has.
constexpr int16_t kDefaultChartType = 51;

struct ChartSheet {
    enum class PlotBy { Shape, Rows, Columns };
    std::string name;
    uint32_t sourceSheetId = 0; // the worksheet of the data; 0: no data
    std::optional<Area> source;
    // A chart over a pivot table draws the table's items wherever its
    // result lies; source and plot order then mean nothing.
    const PivotTable* pivot = nullptr;
    PlotBy plotBy = PlotBy::Shape;
    int16_t chartType = kDefaultChartType;
};

// Whether the number is one of the program's chart types.
bool isChartType(int16_t type);

// One series as the writer gives it: references with their sheet
// ("=Sheet1!$B$2:$B$5", or a list of areas "=(Sheet1!$B$2,Sheet1!$B$4)");
// name and categories may be empty.
struct ChartSeries {
    std::string name;
    std::string categories;
    std::string values;
};

// The series of a chart over an area of a sheet, as the spreadsheet
// program lays a range out. By rows or columns as asked; by shape, a
// series per column when the area has more rows than columns, else a
// series per row. Labels lead the area: an empty top-left cell makes the
// first row and the first column labels; otherwise a first column whose
// cells below the first row are text (or empty) gives the categories,
// and a first row whose cells right of the first column are text the
// series names. Further columns (rows) of text after the first label
// column (row) are labels too (categories of several levels, names of
// several cells), as long as the columns (rows) after them hold values.
// At most 255 series, as the program draws no more.
std::vector<ChartSeries> chartSeries(const Worksheet& sheet, const Area& area,
                                     ChartSheet::PlotBy plotBy);

// The series of a chart over a pivot table: one per item column (or the
// one column of values), named by its headers; each over the item rows,
// whose labels are the categories (none without row labels). Subtotal and
// grand-total rows and columns are left out.
std::vector<ChartSeries> pivotChartSeries(const Worksheet& home, const PivotTable& pivot);

// The series a chart sheet draws; none when it has nothing to draw.
std::vector<ChartSeries> seriesOf(const Workbook& book, const ChartSheet& chart);

} // namespace zel::workbook
