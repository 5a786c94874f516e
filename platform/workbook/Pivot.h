// Pivot tables of a workbook: a copy of a source area taken when the table
// is made (the cache), the places of its fields, and the table's result
// written as cells in the classic layout, each part where LibreOffice puts
// it when it lays the table out on opening the file (so that a chart of
// the table's cells draws what the user sees there):
//
//   - page fields from A1 down, each with "(All)" beside it, a blank row,
//     then the table; the table starts at A3, lower when more than one
//     page field needs the rows above it;
//   - with column fields, the table's first row holds the data caption
//     ("Sum of X" for one data field, when there are row labels to hold
//     it) and, from the first data column on, the column fields' names;
//     then one header row per column field (its items, ascending, each
//     shown where its group starts, "X Total" after each outer group,
//     "Grand Total" last), the last of them also holding the row fields'
//     names; without column fields the one header row is the table's
//     first: the row fields' names and, above the values, the caption of
//     a single data field;
//   - the row labels take the columns from A, none without row fields
//     (and without the "Data" field below);
//   - then one row per row item, ascending, each label shown where its
//     group starts, "X Total" after each outer group and "Grand Total"
//     last; with two or more data fields a "Data" row field after the
//     others gives each data field its own row ("X Sum of Y" for
//     subtotals, "Total Sum of Y" for the grand totals);
//   - "Sum of X" when every value of the field is a number, otherwise
//     "Count of X" (values that are not empty); a blank value is the item
//     "(blank)", sorted after every other item; items sort numbers first,
//     then text without regard to case, then logical values.
//
// Plain code: no I/O. The writer adds the parts a package needs (see
// Package.h).
#pragma once

#include "platform/workbook/References.h"
#include "platform/workbook/TypedInput.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::workbook {

class Worksheet;

// Where a pivot field is placed (PivotField.Orientation).
enum class PivotAxis { Hidden, Row, Column, Page, Data };

// One field of the copied source: its distinct values (the items), in the
// order first met, and each record's item.
struct PivotCacheField {
    std::string name;
    std::vector<CellValue> items;  // Empty for a blank, never a formula
    std::vector<uint32_t> records; // the item of each record
    std::vector<uint32_t> order;   // item indices in ascending order
    bool numeric = false;          // every value a number: summed
};

struct PivotCache {
    uint32_t sourceSheetId = 0;
    std::string sourceSheet; // its name when the copy was taken
    Area source;             // header row and records
    std::vector<PivotCacheField> fields;
    uint32_t records() const { return source.rows() - 1; }
};

struct PivotDataField {
    uint32_t field = 0;
    bool sum = false;
    std::string caption; // "Sum of X", "Count of X"
};

// Why a source gives no pivot table (the wizard's refusal).
enum class PivotRefusal { None, NoRecords, EmptyHeader, TooLarge };

// The result as laid out: the table's area on its sheet and, within it,
// where the headers and data begin (offsets from the area's corner).
struct PivotLayout {
    std::optional<Area> location; // none: nothing to show
    uint32_t firstHeaderRow = 0;
    uint32_t firstDataRow = 0;
    uint32_t firstDataCol = 0;
    std::optional<Area> dataBody; // the values, totals included
    uint32_t pageRows = 0;        // page fields from A1
    // What a chart of the table draws, in rows and columns of the sheet:
    // the rows of its items as runs (first, last), without subtotal and
    // grand-total rows; the columns of its items (without column fields,
    // the one column of values), without subtotal and grand-total
    // columns; the row labels in the columns from A on (none without row
    // fields); the header rows (first, last) that name the columns.
    std::vector<std::pair<uint32_t, uint32_t>> itemRows;
    std::vector<uint32_t> itemColumns;
    uint32_t labelColumns = 0;
    std::pair<uint32_t, uint32_t> headerRows{0, 0};
};

class PivotTable {
public:
    // Copies the source area (header row then records) of `sheet`. Nothing
    // with the reason when the area holds no record, a header cell is
    // empty, or the copy would pass the workbook's bounds. Field names that
    // repeat get a number ("Sales2").
    static std::optional<PivotCache> copySource(const Worksheet& sheet, const Area& source,
                                                PivotRefusal& why);

    PivotTable(std::string name, uint32_t sheetId, PivotCache cache);

    const std::string& name() const { return name_; }
    uint32_t sheetId() const { return sheetId_; }
    const PivotCache& cache() const { return cache_; }

    // The field of that name (the first, without regard to case).
    std::optional<uint32_t> findField(std::string_view name) const;
    // PivotField.Orientation := axis. A row, column or page field moves to
    // the end of that axis; a data field is added; Hidden takes the field
    // off its axis. False (and nothing changed) when the result would not
    // fit the sheet or the table holds its most data fields.
    bool place(uint32_t field, PivotAxis axis);

    const std::vector<uint32_t>& rowFields() const { return rows_; }
    const std::vector<uint32_t>& columnFields() const { return cols_; }
    const std::vector<uint32_t>& pageFields() const { return pages_; }
    const std::vector<PivotDataField>& dataFields() const { return data_; }
    PivotAxis axisOf(uint32_t field) const;
    // Two or more data fields: the "Data" field is the last row field.
    bool dataOnRows() const { return data_.size() >= 2; }

    // The cells of the result, row by row, on an otherwise empty grid with
    // A1 at (0, 0); its layout.
    struct Cell {
        CellRef at;
        CellValue value;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    const PivotLayout& layout() const { return layout_; }

    // Writes the result into the table's sheet, first clearing the cells
    // the previous result wrote.
    void writeTo(Worksheet& sheet);

private:
    bool relayout();

    std::string name_;
    uint32_t sheetId_;
    PivotCache cache_;
    std::vector<uint32_t> rows_, cols_, pages_;
    std::vector<PivotDataField> data_;
    std::vector<Cell> cells_;
    PivotLayout layout_;
    std::vector<CellRef> written_; // the cells the last writeTo wrote
};

// The most data fields one table takes.
constexpr size_t kMaxPivotDataFields = 256;

} // namespace zel::workbook
