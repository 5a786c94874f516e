// The spreadsheet program's chart-type numbers and the kinds libxlsxwriter
// writes for them. Kinds it cannot write are drawn as the nearest it can:
// 3-D forms as their 2-D ones, cones, cylinders and pyramids as bars or
// columns, bubbles as scatter, stock charts as lines, surfaces as areas.
#include "platform/workbook/ChartTypes.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <iterator>

namespace zel::workbook {

namespace {

struct Kind {
    int16_t number;
    uint8_t writer;
};

constexpr Kind kKinds[] = {
    {-4169, LXW_CHART_SCATTER},                    // xlXYScatter
    {-4151, LXW_CHART_RADAR},                      // xlRadar
    {-4120, LXW_CHART_DOUGHNUT},                   // xlDoughnut
    {-4103, LXW_CHART_AREA},                       // xlSurface (3-D)
    {-4102, LXW_CHART_PIE},                        // xl3DPie
    {-4101, LXW_CHART_LINE},                       // xl3DLine
    {-4100, LXW_CHART_COLUMN},                     // xl3DColumn
    {-4098, LXW_CHART_AREA},                       // xl3DArea
    {1, LXW_CHART_AREA},                           // xlArea
    {4, LXW_CHART_LINE},                           // xlLine
    {5, LXW_CHART_PIE},                            // xlPie
    {15, LXW_CHART_SCATTER},                       // xlBubble
    {51, LXW_CHART_COLUMN},                        // xlColumnClustered
    {52, LXW_CHART_COLUMN_STACKED},                // xlColumnStacked
    {53, LXW_CHART_COLUMN_STACKED_PERCENT},        // xlColumnStacked100
    {54, LXW_CHART_COLUMN},                        // xl3DColumnClustered
    {55, LXW_CHART_COLUMN_STACKED},                // xl3DColumnStacked
    {56, LXW_CHART_COLUMN_STACKED_PERCENT},        // xl3DColumnStacked100
    {57, LXW_CHART_BAR},                           // xlBarClustered
    {58, LXW_CHART_BAR_STACKED},                   // xlBarStacked
    {59, LXW_CHART_BAR_STACKED_PERCENT},           // xlBarStacked100
    {60, LXW_CHART_BAR},                           // xl3DBarClustered
    {61, LXW_CHART_BAR_STACKED},                   // xl3DBarStacked
    {62, LXW_CHART_BAR_STACKED_PERCENT},           // xl3DBarStacked100
    {63, LXW_CHART_LINE_STACKED},                  // xlLineStacked
    {64, LXW_CHART_LINE_STACKED_PERCENT},          // xlLineStacked100
    {65, LXW_CHART_LINE},                          // xlLineMarkers
    {66, LXW_CHART_LINE_STACKED},                  // xlLineMarkersStacked
    {67, LXW_CHART_LINE_STACKED_PERCENT},          // xlLineMarkersStacked100
    {68, LXW_CHART_PIE},                           // xlPieOfPie
    {69, LXW_CHART_PIE},                           // xlPieExploded
    {70, LXW_CHART_PIE},                           // xl3DPieExploded
    {71, LXW_CHART_PIE},                           // xlBarOfPie
    {72, LXW_CHART_SCATTER_SMOOTH_WITH_MARKERS},   // xlXYScatterSmooth
    {73, LXW_CHART_SCATTER_SMOOTH},                // xlXYScatterSmoothNoMarkers
    {74, LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS}, // xlXYScatterLines
    {75, LXW_CHART_SCATTER_STRAIGHT},              // xlXYScatterLinesNoMarkers
    {76, LXW_CHART_AREA_STACKED},                  // xlAreaStacked
    {77, LXW_CHART_AREA_STACKED_PERCENT},          // xlAreaStacked100
    {78, LXW_CHART_AREA_STACKED},                  // xl3DAreaStacked
    {79, LXW_CHART_AREA_STACKED_PERCENT},          // xl3DAreaStacked100
    {80, LXW_CHART_DOUGHNUT},                      // xlDoughnutExploded
    {81, LXW_CHART_RADAR_WITH_MARKERS},            // xlRadarMarkers
    {82, LXW_CHART_RADAR_FILLED},                  // xlRadarFilled
    {83, LXW_CHART_AREA},                          // xlSurface
    {84, LXW_CHART_AREA},                          // xlSurfaceWireframe
    {85, LXW_CHART_AREA},                          // xlSurfaceTopView
    {86, LXW_CHART_AREA},                          // xlSurfaceTopViewWireframe
    {87, LXW_CHART_SCATTER},                       // xlBubble3DEffect
    {88, LXW_CHART_LINE},                          // xlStockHLC
    {89, LXW_CHART_LINE},                          // xlStockOHLC
    {90, LXW_CHART_LINE},                          // xlStockVHLC
    {91, LXW_CHART_LINE},                          // xlStockVOHLC
    {92, LXW_CHART_COLUMN},                        // xlCylinderColClustered
    {93, LXW_CHART_COLUMN_STACKED},                // xlCylinderColStacked
    {94, LXW_CHART_COLUMN_STACKED_PERCENT},        // xlCylinderColStacked100
    {95, LXW_CHART_BAR},                           // xlCylinderBarClustered
    {96, LXW_CHART_BAR_STACKED},                   // xlCylinderBarStacked
    {97, LXW_CHART_BAR_STACKED_PERCENT},           // xlCylinderBarStacked100
    {98, LXW_CHART_COLUMN},                        // xlCylinderCol
    {99, LXW_CHART_COLUMN},                        // xlConeColClustered
    {100, LXW_CHART_COLUMN_STACKED},               // xlConeColStacked
    {101, LXW_CHART_COLUMN_STACKED_PERCENT},       // xlConeColStacked100
    {102, LXW_CHART_BAR},                          // xlConeBarClustered
    {103, LXW_CHART_BAR_STACKED},                  // xlConeBarStacked
    {104, LXW_CHART_BAR_STACKED_PERCENT},          // xlConeBarStacked100
    {105, LXW_CHART_COLUMN},                       // xlConeCol
    {106, LXW_CHART_COLUMN},                       // xlPyramidColClustered
    {107, LXW_CHART_COLUMN_STACKED},               // xlPyramidColStacked
    {108, LXW_CHART_COLUMN_STACKED_PERCENT},       // xlPyramidColStacked100
    {109, LXW_CHART_BAR},                          // xlPyramidBarClustered
    {110, LXW_CHART_BAR_STACKED},                  // xlPyramidBarStacked
    {111, LXW_CHART_BAR_STACKED_PERCENT},          // xlPyramidBarStacked100
    {112, LXW_CHART_COLUMN},                       // xlPyramidCol
};

const Kind* find(int16_t type) {
    const Kind* k = std::lower_bound(std::begin(kKinds), std::end(kKinds), type,
                                     [](const Kind& k, int16_t t) { return k.number < t; });
    return k != std::end(kKinds) && k->number == type ? k : nullptr;
}

} // namespace

bool isChartType(int16_t type) {
    return find(type) != nullptr;
}

uint8_t writerChartType(int16_t type) {
    const Kind* k = find(type);
    return k ? k->writer : static_cast<uint8_t>(LXW_CHART_COLUMN);
}

} // namespace zel::workbook
