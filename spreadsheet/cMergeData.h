// One merge-data block of a workbook definition: the lines between a
// mergedata tag and its closing tag, put into a worksheet at a start cell
// when the block ends. Comma- and tab-separated lines go through the text
// importer (from a temporary file, or from a named file when the block has
// no data lines); fixed-width lines are collected into a grid of values.
//
// Header lines are "type:", "width:" and "filename:" (keys in any case);
// every other line is data. Data never becomes a formula.
#pragma once

#include "platform/hostpath/HostPathMapper.h"
#include "platform/workbook/Workbook.h"
#include "shared/cFileIO.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zel::sheet {

// Maps a file the host names onto this machine (or refuses it, with why).
using HostFileMapper = std::function<zel::HostPathMapper::Result(const std::string&)>;

class cMergeData {
public:
    explicit cMergeData(HostFileMapper mapper);
    // A temporary data file still left is deleted.
    ~cMergeData();
    cMergeData(const cMergeData&) = delete;
    cMergeData& operator=(const cMergeData&) = delete;

    void SetWorkSheet(zel::workbook::Worksheet* oValue) { sheet_ = oValue; }
    void SetMergeCell(const std::string& cell);
    void SetMergeNameRange(const std::string& name) { nameRange_ = name; }

    // One line of the block, as it was read (Windows-1252).
    void ParseMergeData(const std::string& sData);
    // Puts the collected table into the worksheet. Nothing is imported
    // without a worksheet or with a start cell the sheet does not take;
    // the temporary file goes either way.
    void CompleteMergeData();

    // What the user is to be told (refused names, lost values), in order.
    zel::workbook::Notices takeNotices();

    // The fixed grid's bound in bytes of text held: values past it are lost
    // with a notice, as the workbook would refuse them anyway.
    static constexpr uint64_t kMaxGridBytes = zel::workbook::kMaxTextBytes;

private:
    struct Column {
        int32_t width = 0;
        bool multiLine = false;
        int32_t currentRow = 0;
    };
    void parseWidths(const std::string& value);
    void fixedLine(const std::string& line);
    void setGrid(int32_t row, size_t col, const std::string& field, bool append);
    void delimitedLine(const std::string& line);
    void completeFixed(zel::workbook::Worksheet& sheet, zel::workbook::CellRef start);
    void completeDelimited(zel::workbook::Worksheet& sheet, zel::workbook::CellRef start);
    void dropTemporary();

    HostFileMapper mapper_;
    zel::workbook::Worksheet* sheet_ = nullptr;
    std::string startCell_;
    std::string nameRange_;
    std::string type_;
    std::vector<Column> columns_; // entry 0 is the marker column
    // Rows of the fixed grid, added as records need them, up to the rows
    // left below the start cell; each row holds its filled columns only,
    // in column order.
    using GridCell = std::pair<uint32_t, std::string>;
    std::vector<std::vector<GridCell>> grid_;
    uint32_t rowLimit_ = zel::workbook::kMaxRows;
    uint64_t gridBytes_ = 0;
    uint64_t lostValues_ = 0;
    int32_t rowCount_ = 0;
    bool multiLineMode_ = false;
    std::unique_ptr<zel::files::cFileIO> file_;
    bool temporary_ = false;
    std::string namedFile_; // the mapped "filename:" file
    bool namedRefused_ = false;
    zel::workbook::Notices notices_;
};

} // namespace zel::sheet
