// Chart sheets of a workbook: a chart drawn from an area of a worksheet,
// its kind given as the spreadsheet program's chart-type number. The
// writer draws each kind as the nearest one it can write (3-D kinds as
// their 2-D form), and builds the series from the source area.
#pragma once

#include "platform/workbook/References.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::workbook {

class Worksheet;

// xlColumnClustered: the kind a new chart has.
constexpr int16_t kDefaultChartType = 51;

struct ChartSheet {
    enum class PlotBy { Shape, Rows, Columns };
    std::string name;
    uint32_t sourceSheetId = 0; // the worksheet of the data; 0: no data
    std::optional<Area> source;
    PlotBy plotBy = PlotBy::Shape;
    int16_t chartType = kDefaultChartType;
};

// Whether the number is one of the program's chart types.
bool isChartType(int16_t type);

// One series as the writer gives it: references with their sheet
// ("=Sheet1!$B$2:$B$5"); name and categories may be empty.
struct ChartSeries {
    std::string name;
    std::string categories;
    std::string values;
};

// The series of a chart over an area of a sheet. By rows or columns as
// asked; by shape, a series per column when the area has more rows than
// columns, else a series per row. A first row or column holding text (and
// nothing but text or empty cells) gives the series names and the
// categories. At most 255 series, as the program draws no more.
std::vector<ChartSeries> chartSeries(const Worksheet& sheet, const Area& area,
                                     ChartSheet::PlotBy plotBy);

} // namespace zel::workbook
