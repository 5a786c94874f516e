// The workbook layer: a small workbook model in place of the spreadsheet
// program's automation model, shaped on the members the spreadsheet
// plug-in drives (Workbooks.Add and .Open, Sheets.Add, Worksheet.Name,
// Worksheet.Range with Value, Formula and Name, Names.Add, Workbook.Save
// and .SaveAs, column widths and AutoFit) and following Excel's rules
// where those callers rely on them. It saves as .xlsx and reads .xlsx
// back (cells, sheets and names).
//
// The layer shows nothing. Where the user must be told something (a file
// saved beside one it would not overwrite, a blank workbook for a template
// it could not read, data beyond the sheet limits), the text comes back as
// a notice with the result, for the caller to show.
//
// Plain code with no threads of its own; its callers decide where it runs.
#pragma once

#include "platform/workbook/Charts.h"
#include "platform/workbook/Pivot.h"
#include "platform/workbook/References.h"
#include "platform/workbook/SheetLimits.h"
#include "platform/workbook/TypedInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zel::workbook {

// Texts for the user, in the order they arose.
using Notices = std::vector<std::string>;

class Workbook;

// A count as the notices write it: "1,048,576".
std::string withGrouping(uint64_t n);
// The notice for values refused because the workbook is full.
std::string fullNotice(uint64_t cells);

// A defined name: workbook-level (no scope) or sheet-level.
struct DefinedName {
    std::string name;
    std::string refersTo;      // "=Sheet1!$A$1" for a reference; without "=" a text constant
    uint32_t scopeSheetId = 0; // 0: the workbook
};

// How a write went: written, perhaps cut to the cell limit; refused (the
// cell keeps what it had) because Excel would refuse it, or because the
// workbook holds its most cells or text.
enum class WriteStatus { Written, Cut, Refused, Full };

// One worksheet. Cells are held row by row, each row's cells by column;
// text lives in the sheet's own arena.
class Worksheet {
public:
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;
    ~Worksheet();

    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    Workbook& workbook() const { return *book_; }

    // Worksheet.Name := name, its control characters removed (see
    // takenSheetName). False (and the name unchanged) when Excel refuses
    // it: see sheetNameFault, or the name of another sheet without regard
    // to case.
    bool rename(std::string_view name);

    // Worksheet.Range(text): a cell or area address, perhaps after this
    // sheet's own name, or a defined name (this sheet's first, then the
    // workbook's) that refers to an area of this sheet. Nothing where Excel
    // raises an error: a bad address, an unknown name, another sheet.
    std::optional<Area> range(std::string_view text) const;

    // Range.Value := text as typed (see TypedInput.h). A formula Excel
    // would refuse leaves the cell as it was. Cut and refused writes are
    // counted for takeNotices.
    WriteStatus setEntry(CellRef cell, std::string_view utf8);
    // A field of data: never a formula. Counted like setEntry.
    WriteStatus setData(CellRef cell, std::string_view utf8);
    // Range.Formula := text. Text starting with "=" is a formula (refused
    // when Excel would refuse it); other text is an entry.
    WriteStatus setFormula(CellRef cell, std::string_view formula);
    // A value as it is (text cut to the cell limit), counted nowhere: for
    // callers that tell the user themselves. An empty value clears the
    // cell.
    WriteStatus put(CellRef cell, const CellValue& value);
    void clear(const Area& area);

    CellValue cell(CellRef cell) const;
    uint64_t cellCount() const { return cellCount_; }
    // The smallest area holding every cell, or nothing for an empty sheet.
    std::optional<Area> usedArea() const;
    // A cell as stored; its texts stay valid until the workbook changes.
    struct CellView {
        CellKind kind;
        double number;
        std::string_view text;
        std::string_view format; // a number's format code; empty for General
    };
    // Every cell, row by row and left to right.
    void forEachCell(const std::function<void(CellRef, const CellView&)>& f) const;

    // Column widths in characters of the default font, row heights in
    // points; nothing where the sheet's default applies.
    std::optional<double> columnWidth(uint32_t col) const;
    void setColumnWidth(uint32_t col, std::optional<double> width);
    std::optional<double> rowHeight(uint32_t row) const;
    void setRowHeight(uint32_t row, std::optional<double> height);
    const std::vector<std::pair<uint32_t, double>>& columnWidths() const { return widths_; }
    const std::vector<std::pair<uint32_t, double>>& rowHeights() const { return heights_; }

    // Range.AutoFit on whole columns and whole rows: widths estimated from
    // the longest text of each column within the area (a column without
    // cells there keeps its width), heights from the most lines in a cell.
    void autoFitColumns(const Area& area);
    void autoFitRows(const Area& area);

    // Entries refused or cut since the last call, as notices for the user.
    Notices takeNotices();

private:
    friend class Workbook;
    struct Storage;
    Worksheet(Workbook& book, uint32_t id, std::string name);

    Workbook* book_;
    uint32_t id_;
    std::string name_;
    std::unique_ptr<Storage> cells_;
    uint64_t cellCount_ = 0;
    std::vector<std::pair<uint32_t, double>> widths_;  // sorted by column
    std::vector<std::pair<uint32_t, double>> heights_; // sorted by row
    WriteStatus counted(CellRef cell, WriteStatus status);

    uint64_t cutCells_ = 0;
    std::string firstCut_;
    uint64_t refusedCells_ = 0;
    uint64_t fullCells_ = 0;
};

// Where a save went.
struct SaveResult {
    bool ok = false;
    std::string path;  // the file written (the target, or the one beside it)
    std::string error; // why nothing was written
    Notices notices;
};

struct OpenResult {
    std::unique_ptr<Workbook> workbook; // none when the file could not be read
    std::string error;
    Notices notices;
    // What the file holds that the workbook does not (formats, charts, ...):
    // such a file is never saved over.
    std::vector<std::string> notKept;
};

// What a read of a package found that the layer does not keep (formats,
// charts, merged cells, ...): a file holding any of it is never saved over.
struct ReadVerdict {
    bool readable = false;
    std::string error;                // why it could not be read
    std::vector<std::string> notKept; // what it holds that the layer drops
    bool keptWhole() const { return readable && notKept.empty(); }
};

class Workbook {
public:
    // How many number formats besides General the cells of one workbook
    // can use; the cells of any further format stay General.
    static constexpr size_t kMaxNumberFormats = UINT8_MAX;

    // Workbooks.Add: sheets "Sheet1" to "Sheet3", the first active.
    static std::unique_ptr<Workbook> createNew();
    // Workbooks.Add with a template: a new workbook holding the template's
    // sheets, cells and names; a blank one with a notice when the template
    // cannot be read.
    static OpenResult createFromTemplate(const std::string& path);
    // Workbooks.Open: the workbook in the file, or nothing with the reason.
    static OpenResult open(const std::string& path);
    // Reads a file only to judge it: can it be read, and would the layer
    // keep all it holds?
    static ReadVerdict inspect(const std::string& path);

    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    ~Workbook();

    size_t sheetCount() const { return sheets_.size(); }
    // Sheets counted from 0 in tab order.
    Worksheet& sheet(size_t index) const { return *sheets_.at(index); }
    // Workbook.Worksheets(name): found without regard to case.
    Worksheet* findSheet(std::string_view name) const;
    Worksheet* sheetById(uint32_t id) const;
    size_t indexOf(const Worksheet& sheet) const;

    // Sheets.Add: a new worksheet before the active sheet (which may be a
    // chart sheet), made active, named "Sheet" and the next number.
    // Nothing once the workbook holds its most sheets.
    Worksheet* addSheet();
    // The active worksheet; none while a chart sheet is active.
    Worksheet* activeSheet() const { return tabs_.at(activeTab_).sheet; }
    void activate(const Worksheet& sheet);

    // Worksheets and chart sheets together, in tab order: each tab is one
    // or the other.
    struct Tab {
        Worksheet* sheet = nullptr;
        ChartSheet* chart = nullptr;
    };
    size_t tabCount() const { return tabs_.size(); }
    const Tab& tab(size_t index) const { return tabs_.at(index); }
    size_t activeTab() const { return activeTab_; }

    // Charts.Add: a chart sheet named "Chart" and the next number, before
    // the active sheet, made active. Nothing once the workbook holds its
    // most sheets. Chart sheets share their names with the worksheets.
    ChartSheet* addChart();
    // Workbook.Charts(name): found without regard to case (and to control
    // characters, as a name never holds them).
    ChartSheet* findChart(std::string_view name) const;
    // Chart.Name := name, under the rules of a sheet name.
    bool renameChart(ChartSheet& chart, std::string_view name);
    // Chart sheets counted from 0 in tab order.
    size_t chartCount() const { return charts_.size(); }
    const ChartSheet& chart(size_t index) const { return *charts_.at(index); }

    // PivotTableWizard: a pivot table over `cache` whose result lives on
    // `sheet`, named `name` without its control characters or, when that
    // is empty or not a name a table can have, "PivotTable" and the next
    // number.
    PivotTable& addPivot(std::string_view name, const Worksheet& sheet, PivotCache cache);
    size_t pivotCount() const { return pivots_.size(); }
    const PivotTable& pivot(size_t index) const { return *pivots_.at(index); }
    PivotTable& pivot(size_t index) { return *pivots_.at(index); }

    // Names.Add: a name for a reference ("=Sheet1!$A$1:$B$2") or, without
    // "=", a text constant; sheet-level when a scope sheet is given, else
    // workbook-level. An existing name of the same scope is replaced. False
    // when Excel refuses the name (see validName), the reference is empty,
    // or a text constant holds control characters.
    bool addName(std::string_view name, std::string_view refersTo,
                 const Worksheet* scope = nullptr);
    const std::vector<DefinedName>& names() const { return names_; }
    // The name as `from` sees it: its own sheet-level name first, then the
    // workbook's.
    const DefinedName* findName(std::string_view name, const Worksheet* from) const;

    // Excel's rules for a defined name: 1 to 255 characters, starting with
    // a letter, "_" or "\", going on with letters, digits and "_.\?", and
    // not readable as a cell reference.
    static bool validName(std::string_view name);
    // Excel's rules for a sheet name (see Worksheet::rename), uniqueness
    // aside.
    static bool validSheetName(std::string_view name);
    // Why a sheet name breaks them, for the user ("it is empty"); empty
    // when it does not. A name is empty, longer than 31 characters, holds
    // a control character or one of []:*?/\, starts or ends with an
    // apostrophe, or is "History", which spreadsheet programs keep for
    // themselves.
    static std::string sheetNameFault(std::string_view name);
    // A sheet, chart or table name as the spreadsheet program takes it:
    // without control characters, which no file could hold.
    static std::string takenSheetName(std::string_view name);

    // The file this workbook was opened from or last saved to; empty for
    // a new workbook never saved.
    const std::string& fullName() const { return fullName_; }

    // Workbook.SaveAs: writes the workbook as .xlsx to `path` (whatever its
    // extension; a ".xls" name keeps its name), atomically. An existing file
    // there is replaced only when it is a workbook this layer reads whole,
    // or is empty; any other is left as it is and the workbook is saved
    // beside it ("name (1).xlsx"), with a notice. After a save the workbook
    // belongs to the file written.
    SaveResult saveAs(const std::string& path);
    // Workbook.Save: saveAs to the workbook's own file.
    SaveResult save();

    // Notices of every sheet (cells cut or refused), in sheet order.
    Notices takeNotices();

    // The workbook's bounds in use (cells and text bytes held).
    uint64_t cellsHeld() const { return cellsHeld_; }
    uint64_t textBytesHeld() const { return textBytesHeld_; }

private:
    friend class Worksheet;
    friend class PackageReader;
    Workbook();
    // A worksheet at a place of the tab order.
    Worksheet& insertSheet(size_t tabIndex, std::string name);
    std::string nextSheetName();
    bool sheetNameFree(std::string_view name, const Worksheet* except) const;

    std::vector<std::unique_ptr<Worksheet>> sheets_;
    // Sheets by their names folded to one case: names are looked up and
    // checked for clashes on every add and rename.
    std::unordered_map<std::string, Worksheet*> byFoldedName_;
    std::vector<Tab> tabs_;
    size_t activeTab_ = 0;
    uint32_t nextSheetId_ = 1;
    uint32_t sheetCounter_ = 0; // the number in the last default name given
    std::vector<DefinedName> names_;
    std::vector<std::unique_ptr<ChartSheet>> charts_;
    uint32_t chartCounter_ = 0;
    std::vector<std::unique_ptr<PivotTable>> pivots_;
    uint32_t pivotCounter_ = 0;
    std::string fullName_;
    // The file the workbook last read or wrote, as it stood then: a save
    // over it needs no second look while it is unchanged.
    struct FileStamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> knownWhole_;
    // The number formats cells use, by the index a cell holds; 0 is
    // General. A format beyond kMaxNumberFormats leaves its cells General.
    std::vector<std::string> numberFormats_{std::string()};
    uint8_t numberFormatIndex(std::string_view code);
    uint64_t cellsHeld_ = 0;
    uint64_t textBytesHeld_ = 0;
};

} // namespace zel::workbook
