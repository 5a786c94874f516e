/*
 * Collects the lines of one merge-data block and writes them into a worksheet. ParseMergeData
 * takes header lines (type, width, filename) and sends data lines by type: comma- and
 * tab-separated lines are appended to a temporary file, while fixed-width lines are cut by the
 * width list into a sparse grid. CompleteMergeData then imports the temporary file (or the mapped
 * named file) through the text importer, or clears the target area and writes the grid, and names
 * the range if asked. SetMergeCell must come before the data lines, since it sets the row limit
 * the grid checks. Notices build up until takeNotices drains them.
 */
#include "spreadsheet/cMergeData.h"

#include "platform/workbook/TextImport.h"
#include "shared/Codepages.h"
#include "shared/WholeNumber.h"

#include <algorithm>
#include <utility>

namespace zel::sheet {

using namespace zel::workbook;

namespace {

// In multi-line mode, a marker field holding exactly this character starts a new record.
constexpr char kRecordMarker = '\x01';

// Lowers ASCII letters only; Windows-1252 bytes above 127 stay as they are.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// A 16-bit whole number as the width list writes it, spaces around
// allowed; nothing for anything else.
std::optional<int16_t> readWidth(std::string_view s) {
    const auto v = parseWholeNumber(s, wholeNumberRuleFor<int16_t>(" ", true));
    return v ? std::optional<int16_t>(static_cast<int16_t>(*v)) : std::nullopt;
}

} // namespace

cMergeData::cMergeData(HostFileMapper mapper) : mapper_(std::move(mapper)) {}

cMergeData::~cMergeData() {
    dropTemporary();
}

void cMergeData::SetMergeCell(const std::string& cell) {
    startCell_ = cell;
    // The grid never needs more rows than the sheet has below the start.
    rowLimit_ = kMaxRows;
    // An empty cell counts as A1; a cell parseArea cannot read leaves the full sheet height.
    if (auto area = parseArea(cell.empty() ? std::string("A1") : cell))
        rowLimit_ = kMaxRows - area->firstRow;
}

Notices cMergeData::takeNotices() {
    // Values dropped by setGrid are reported as one notice with their total, and the count then
    // restarts.
    if (lostValues_ > 0) {
        notices_.push_back("A fixed-width merge block held more than the workbook can take; " +
                           withGrouping(lostValues_) + " values were not kept.");
        lostValues_ = 0;
    }
    // The list is emptied, so each notice is handed out once.
    return std::exchange(notices_, {});
}

void cMergeData::ParseMergeData(const std::string& sData) {
    // Only the text before the first colon is a key, so a data line that starts with "type:",
    // "width:" or "filename:" in any case is taken as a header. The value keeps any later colons.
    if (const size_t colon = sData.find(':'); colon != std::string::npos) {
        const std::string key = lowered(sData.substr(0, colon));
        const std::string value = sData.substr(colon + 1);
        if (key == "type") {
            type_ = lowered(value);
            // A zero row count makes the next fixed line start a fresh grid and choose its mode
            // again.
            rowCount_ = 0;
            return;
        }
        if (key == "width") {
            parseWidths(value);
            return;
        }
        if (key == "filename") {
            // A temporary file of earlier data lines is not imported now.
            dropTemporary();
            namedFile_.clear();
            namedRefused_ = false;
            const auto mapped = mapper_ ? mapper_(value) : zel::HostPathMapper::Result{};
            if (mapped.ok) {
                // Used only when the block brings no data lines; the first data line forgets it.
                namedFile_ = mapped.path;
            } else {
                namedRefused_ = true;
                notices_.push_back("The merge data file \"" + Codepages::cp1252ToUtf8(value) +
                                   "\" cannot be opened: " + mapped.error);
            }
            return;
        }
    }
    if (type_ == "csv" || type_ == "tab")
        delimitedLine(sData);
    else if (type_ == "fixed")
        fixedLine(sData);
    // Data of any other type, or before a type, is dropped.
}

void cMergeData::parseWidths(const std::string& value) {
    // Entry 0 is the one-character marker column. For example, "width:10,5:1" gives marker(1),
    // {10, single-line}, {5, multi-line}.
    columns_.assign(1, Column{1, false, 0});
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        const std::string_view piece =
            std::string_view(value).substr(from, comma == std::string::npos ? comma : comma - from);
        // More columns than a sheet has could never be written.
        if (columns_.size() > kMaxColumns)
            break;
        Column c;
        const size_t colon = piece.find(':');
        // A piece that is not a number loses its width only.
        if (auto w = readWidth(piece.substr(0, colon)))
            c.width = *w;
        // Only exactly "1" after the colon marks a multi-line column; "1 " does not.
        c.multiLine = colon != std::string_view::npos && piece.substr(colon + 1) == "1";
        columns_.push_back(c);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    // Caps the list at kMaxColumns data columns plus the marker.
    if (columns_.size() > kMaxColumns + 1)
        columns_.resize(kMaxColumns + 1);
}

void cMergeData::delimitedLine(const std::string& line) {
    // The first data line opens a new temporary file; from then on it, not a named file, is
    // imported.
    if (!file_ || !file_->IsOpen() || !temporary_) {
        namedFile_.clear();
        namedRefused_ = false;
        file_ = std::make_unique<zel::files::cFileIO>();
        if (!file_->OpenTempFile("W", "", "xls")) {
            notices_.push_back("The merge data could not be written to a temporary file.");
            file_.reset();
            return;
        }
        temporary_ = true;
    }
    // The importer reads no more than a workbook holds; a file past that
    // bound would only fill the disk.
    if (static_cast<uint64_t>(file_->CurrentPos()) + line.size() + 2 > kMaxTextBytes)
        return;
    file_->PrintLine(line);
}

void cMergeData::fixedLine(const std::string& line) {
    if (columns_.empty())
        return; // no width line yet: nothing says where the fields are
    std::vector<std::string> fields;
    fields.reserve(columns_.size());
    size_t pos = 0;
    for (const Column& c : columns_) {
        // A negative width gives an empty field.
        const size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
        fields.push_back(pos < line.size() ? trimRight(std::string_view(line).substr(pos, width))
                                           : std::string());
        // One separator character is skipped between fields. With widths 1,10,5 the fields start
        // at offsets 0, 2 and 13.
        pos += width + 1;
    }
    // fields[0] exists because columns_ is never empty here.
    const bool markerLine = fields[0].size() == 1 && fields[0][0] == kRecordMarker;
    if (rowCount_ == 0) {
        // The first line of a block decides the mode: if it starts with a marker, only marker
        // lines begin new records.
        multiLineMode_ = markerLine;
        grid_.clear();
        gridBytes_ = 0;
    }
    const bool newRecord = !multiLineMode_ || markerLine || rowCount_ == 0;
    if (newRecord) {
        ++rowCount_;
        for (size_t i = 1; i < columns_.size(); ++i)
            columns_[i].currentRow = rowCount_;
    }
    for (size_t i = 1; i < columns_.size(); ++i) {
        if (fields[i].empty())
            continue;
        Column& c = columns_[i];
        // On a continuation line a multi-line column moves down a row, while other columns append
        // to their cell with a newline. For example, "a"/"x" on a marker line followed by "b"/"y"
        // gives "a\nb" in row 1 of the first column and "x" and "y" in rows 1 and 2 of the second,
        // with rowCount_ 2.
        if (c.multiLine && !newRecord) {
            ++c.currentRow;
            rowCount_ = std::max(rowCount_, c.currentRow);
            setGrid(c.currentRow, i - 1, fields[i], false);
        } else {
            setGrid(c.currentRow, i - 1, fields[i], !newRecord);
        }
    }
}

void cMergeData::setGrid(int32_t row, size_t col, const std::string& field, bool append) {
    // Each value costs its text and its place in the row.
    constexpr uint64_t kCellCost = sizeof(GridCell);
    // A new cell costs its text plus a GridCell, and an appended line costs its text plus the
    // newline.
    const uint64_t added = field.size() + (append ? 1 : kCellCost);
    if (row < 1 || static_cast<uint32_t>(row) > rowLimit_ || gridBytes_ + added > kMaxGridBytes) {
        ++lostValues_;
        return;
    }
    if (grid_.size() < static_cast<size_t>(row))
        grid_.resize(static_cast<size_t>(row));
    auto& cells = grid_[static_cast<size_t>(row) - 1];
    // Binary search keeps each row's cells sorted by column.
    auto at = std::lower_bound(cells.begin(), cells.end(), col,
                               [](const GridCell& c, size_t col) { return c.first < col; });
    if (at == cells.end() || at->first != col) {
        cells.insert(at, {static_cast<uint32_t>(col), field});
        gridBytes_ += field.size() + kCellCost;
        return;
    }
    if (append) {
        at->second += '\n';
        at->second += field;
        gridBytes_ += field.size() + 1;
    } else {
        // On replacement the old text is taken off the total; min keeps the count from wrapping
        // below zero.
        gridBytes_ -= std::min<uint64_t>(gridBytes_, at->second.size());
        at->second = field;
        gridBytes_ += field.size();
    }
}

void cMergeData::CompleteMergeData() {
    if (startCell_.empty())
        startCell_ = "A1";
    Worksheet* sheet = sheet_;
    std::optional<Area> start = sheet ? sheet->range(startCell_) : std::nullopt;
    if (sheet && start) {
        if (type_ == "fixed")
            completeFixed(*sheet, start->topLeft());
        else if (type_ == "csv" || type_ == "tab")
            completeDelimited(*sheet, start->topLeft());
    }
    // The temporary file goes on every path, imported or not.
    dropTemporary();
}

void cMergeData::completeFixed(Worksheet& sheet, CellRef start) {
    const size_t columns = columns_.empty() ? 0 : columns_.size() - 1;
    if (rowCount_ <= 0 || columns == 0)
        return; // an empty range: nothing to write
    // Records past the rows left below the start cell were already dropped in setGrid.
    const uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(rowCount_), rowLimit_);
    if (start.row + rows > kMaxRows || start.col + columns > kMaxColumns) {
        notices_.push_back("A fixed-width merge block at " + cellName(start) +
                           " does not fit on the sheet; it was not written.");
        return;
    }
    const Area area{start.row, start.col, static_cast<uint32_t>(start.row + rows - 1),
                    static_cast<uint32_t>(start.col + columns - 1)};
    // Range.Value := grid: every cell of the range takes its value, empty
    // ones clearing what was there.
    sheet.clear(area);
    // Rows that have no grid entry, and grid cells past the column count, leave the cleared cells
    // empty. Text is turned from Windows-1252 into UTF-8.
    for (size_t r = 0; r < grid_.size() && r < rows; ++r)
        for (const auto& [c, text] : grid_[r])
            if (c < columns && sheet.setData({static_cast<uint32_t>(start.row + r),
                                              static_cast<uint32_t>(start.col + c)},
                                             Codepages::cp1252ToUtf8(text)) == WriteStatus::Full)
                break;
    sheet.autoFitColumns(area);
    sheet.autoFitRows(area);
    if (!nameRange_.empty())
        sheet.workbook().addName(Codepages::cp1252ToUtf8(nameRange_),
                                 referenceFormula(sheet.name(), area));
    auto more = sheet.takeNotices();
    notices_.insert(notices_.end(), more.begin(), more.end());
}

void cMergeData::completeDelimited(Worksheet& sheet, CellRef start) {
    std::string path;
    // The temporary file is closed before import so that everything written reaches the importer.
    if (temporary_ && file_) {
        file_->CloseFile();
        path = file_->FullFileName();
    } else if (!namedFile_.empty()) {
        path = namedFile_;
    } else {
        return; // no data lines and no usable file
    }
    QueryTableSettings settings;
    // Tab-separated data relies on the default settings; csv swaps the delimiters.
    if (type_ == "csv") {
        settings.tabDelimiter = false;
        settings.commaDelimiter = true;
    }
    ImportResult r = importTextFile(sheet, start, path, settings);
    notices_.insert(notices_.end(), r.notices.begin(), r.notices.end());
    if (!r.ok && !r.error.empty())
        notices_.push_back(r.error);
    // A query table's name belongs to its sheet.
    if (!nameRange_.empty() && r.area)
        sheet.workbook().addName(Codepages::cp1252ToUtf8(nameRange_),
                                 referenceFormula(sheet.name(), *r.area), &sheet);
}

void cMergeData::dropTemporary() {
    // Only a temporary file is deleted, never a named file.
    if (file_ && temporary_)
        file_->DeleteFile();
    file_.reset();
    temporary_ = false;
}

} // namespace zel::sheet
