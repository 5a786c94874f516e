// The limits of one worksheet and of one workbook held in memory. The sheet
// limits are the file format's (the writer checks them against
// libxlsxwriter's own); the workbook bounds keep what host data can make the
// program hold within reach of an ordinary desktop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::workbook {

constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;
constexpr uint32_t kMaxCellCharacters = 32767;   // characters in one cell
constexpr uint32_t kMaxFormulaCharacters = 8192; // characters in one formula
constexpr uint32_t kMaxSheetNameCharacters = 31; // characters in a sheet name
constexpr uint32_t kMaxDefinedNameCharacters = 255;
constexpr double kMaxColumnWidth = 255.0; // in characters of the default font
constexpr double kMaxRowHeight = 409.0;   // in points
constexpr double kDefaultColumnWidth = 8.43;
constexpr double kDefaultRowHeight = 15.0;

// Bounds of one workbook in memory: beyond them writes are refused with a
// notice rather than exhausting memory.
constexpr uint64_t kMaxCells = 32ull * 1024 * 1024;
constexpr uint64_t kMaxTextBytes = 1024ull * 1024 * 1024;
constexpr size_t kMaxSheets = 4096;
constexpr size_t kMaxNames = 65536;

} // namespace zel::workbook
