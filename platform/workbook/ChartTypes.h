// The libxlsxwriter chart kind drawn for a chart-type number (see
// ChartTypes.cpp); not a public interface of the layer.
#pragma once

#include "platform/workbook/Charts.h"

namespace zel::workbook {

// An lxw_chart_type value; a clustered column for an unknown number.
uint8_t writerChartType(int16_t type);

} // namespace zel::workbook
