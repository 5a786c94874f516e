// Cell and range references in Excel's A1 notation: "B2", "$B$2",
// "A1:C10", whole columns "A:C" and whole rows "2:5", optionally after a
// sheet name ("Sheet1!A1", "'Q1 Sales'!A1"). Rows and columns are counted
// from 0 inside the program and from 1 (rows) and "A" (columns) in text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::workbook {

struct CellRef {
    uint32_t row = 0;
    uint32_t col = 0;
    bool operator==(const CellRef&) const = default;
};

// A rectangle of cells, corners included.
struct Area {
    uint32_t firstRow = 0;
    uint32_t firstCol = 0;
    uint32_t lastRow = 0;
    uint32_t lastCol = 0;
    bool operator==(const Area&) const = default;

    static Area cell(CellRef c) { return {c.row, c.col, c.row, c.col}; }
    CellRef topLeft() const { return {firstRow, firstCol}; }
    uint32_t rows() const { return lastRow - firstRow + 1; }
    uint32_t columns() const { return lastCol - firstCol + 1; }
    bool contains(CellRef c) const {
        return c.row >= firstRow && c.row <= lastRow && c.col >= firstCol && c.col <= lastCol;
    }
};

// "A" for column 0 ... "XFD" for the last one.
std::string columnName(uint32_t col);

// "B2" (or "$B$2" when absolute).
std::string cellName(CellRef cell, bool absolute = false);

// "B2:C4", or "B2" for a single cell; "$" before every part when absolute.
std::string areaName(const Area& area, bool absolute = false);

// An A1 reference without a sheet: a cell, a rectangle, whole columns or
// whole rows, letters in either case, "$" anywhere a part may carry it.
// Nothing when the text is not such a reference or lies outside the sheet.
std::optional<Area> parseArea(std::string_view text);

// A reference split at its sheet: "'Q1 Sales'!A1" gives the sheet
// "Q1 Sales" (doubled apostrophes undone) and "A1". Text without "!" has
// no sheet; a malformed quoted sheet gives nothing. `rest` is a view into
// the text given.
struct SheetPart {
    std::optional<std::string> sheet;
    std::string_view rest;
};
std::optional<SheetPart> splitSheet(std::string_view text);

// The sheet name as a reference writes it: in apostrophes (inner ones
// doubled) unless it is a plain word that cannot be read as anything else.
std::string quoteSheetName(std::string_view sheet);

// A whole reference to an area of a sheet, as a name refers to it:
// "=Sheet1!$A$1:$B$4".
std::string referenceFormula(std::string_view sheet, const Area& area);

// Whether the text reads as a cell in either notation ("AB12" up to the
// last column, or R1C1 forms such as "R", "C", "R2C3", "RC"): such text
// cannot be a defined name.
bool readsAsCellReference(std::string_view text);

} // namespace zel::workbook
