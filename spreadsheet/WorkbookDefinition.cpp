/*
 * Reads a workbook definition file line by line and builds the workbook its tags describe, then
 * saves it so that it can be shown. BuildWorkbookFromDefinition feeds each line to an Interpreter,
 * which splits the line into tags and hands each one to a handler. The handlers share the built
 * workbook, the current worksheet, the current pivot table and an open merge block, so the order
 * of tags in the file matters. Each element runs under resumeAfterError, so a failing element is
 * skipped and the next one still runs; problems reach the user as notices. interpretDefinition
 * then saves the result under the definition's own name or through the request's saveNew, and
 * reports the file to show.
 */
#include "spreadsheet/WorkbookDefinition.h"

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/Codepages.h"
#include "shared/WholeNumber.h"
#include "shared/cFileIO.h"
#include "spreadsheet/DefinitionTags.h"
#include "spreadsheet/FormulaShift.h"

#include <cstdint>
#include <utility>

namespace zel::sheet {

using namespace zel::workbook;

namespace {

// Handed to resumeAfterError for every element and merge line, so their failures are reported
// under one name.
constexpr const char* kSource = "BuildWorkbookFromDefinition";
// Progress is published once per this many lines.
constexpr int kLinesPerProgress = 101;

// Only ASCII letters change, so Windows-1252 bytes above 127 pass unchanged; tag names, Save,
// Chart and Type are compared in this form.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A whole number as the definition writes it (spaces around it, no "+");
// nothing for other text.
std::optional<int32_t> wholeNumber(std::string_view s) {
    const auto v = parseWholeNumber(s, wholeNumberRuleFor<int32_t>(" ", false));
    return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
}

// Host text (Windows-1252) as the workbook holds it.
std::string utf8(const std::string& host) {
    return Codepages::cp1252ToUtf8(host);
}

// Holds the state that carries from line to line: out_ collects the book and the notices, current_
// and pivot_ point into that book, and merge_ and inMerge_ route whole lines into merge data. Call
// line for each line, end once, then take.
class Interpreter {
public:
    explicit Interpreter(const HostFileMapper& mapFile) : mapFile_(mapFile) {}

    void line(const std::string& text);
    void end();
    // Moves the result out, so it is called once, after end.
    BuiltWorkbook take() { return std::move(out_); }

private:
    void element(const DefinitionTag& tag);
    void workbook(const std::string& attrs);
    void sheet(const std::string& attrs);
    void cell(const std::string& attrs, const std::string& text);
    void column(const std::string& attrs);
    void row(const std::string& attrs);
    void namerange(const std::string& attrs, const std::string& text);
    void chart(const std::string& attrs);
    void pivotTable(const std::string& attrs);
    void pivotField(const std::string& attrs, const std::string& text);
    void showPivot();
    void startMerge(const std::string& attrs);
    void endMerge();
    void rename(Worksheet& sheet, const std::string& name);
    void rename(ChartSheet& chart, const std::string& name);
    void refusedName(const std::string& name, const char* what, const std::string& keeps);
    std::optional<std::string> mapped(const std::string& hostName, const char* what);
    void collect(Notices more) {
        out_.notices.insert(out_.notices.end(), more.begin(), more.end());
    }

    // A reference: the mapper must outlive the interpreter, which holds for the one built inside
    // BuildWorkbookFromDefinition.
    const HostFileMapper& mapFile_;
    BuiltWorkbook out_;
    // The sheet that cell, column, row, namerange and merge elements act on; null until a sheet
    // element, and cleared whenever a workbook element replaces the book.
    Worksheet* current_ = nullptr;
    // Kept after its closing tag until the next merge block or end, which collect its notices.
    std::unique_ptr<cMergeData> merge_;
    bool inMerge_ = false;
    // Set by each workbook element and consumed by the next sheet element, so only that first
    // sheet of a new book takes over the book's existing first sheet.
    bool firstSheet_ = false;
    PivotTable* pivot_ = nullptr; // the current pivot table
};

void Interpreter::line(const std::string& text) {
    // Inside a merge block the whole line goes to the merge parser, unless it holds the closing
    // tag in any letter case; that line is parsed for tags, and its closing tag calls endMerge.
    if (inMerge_ && lowered(text).find("</mergedata>") == std::string::npos) {
        resumeAfterError(kSource, [&] { merge_->ParseMergeData(text); });
        return;
    }
    // A line without "<" holds no tag and is passed over.
    std::string rest = text;
    while (!rest.empty()) {
        DefinitionTag tag = ParseNextTag(rest);
        // A tag with neither name nor attributes does nothing.
        if (tag.name.empty() && tag.attributes.empty())
            continue;
        // Lowered so that "<Cell>" and "<CELL>" both match below; attribute keys are passed to
        // GetAttributeValue as written.
        tag.name = lowered(tag.name);
        // Each element has its own boundary, so a failing tag does not stop the tags after it on
        // the same line.
        resumeAfterError(kSource, [&] { element(tag); });
    }
}

void Interpreter::element(const DefinitionTag& tag) {
    const std::string& n = tag.name;
    if (n == "mergedata")
        startMerge(tag.attributes);
    else if (n == "/mergedata")
        endMerge();
    else if (n == "workbook")
        workbook(tag.attributes);
    else if (n == "sheet")
        sheet(tag.attributes);
    else if (n == "cell")
        cell(tag.attributes, tag.text);
    else if (n == "column")
        column(tag.attributes);
    else if (n == "row")
        row(tag.attributes);
    else if (n == "namerange")
        namerange(tag.attributes, tag.text);
    else if (n == "chart")
        chart(tag.attributes);
    else if (n == "pivottable")
        pivotTable(tag.attributes);
    else if (n == "pivotfield")
        pivotField(tag.attributes, tag.text);
    // Any other tag (a root tag, another closing tag) means nothing.
}

// Without a mapper, names are mapped with forUser and an empty ini path. On failure, a notice with
// the name in readable text is added and nothing is returned, so the caller falls back.
std::optional<std::string> Interpreter::mapped(const std::string& hostName, const char* what) {
    const auto r = mapFile_ ? mapFile_(hostName) : HostPathMapper::forUser("").map(hostName);
    if (r.ok)
        return r.path;
    out_.notices.push_back(std::string("The ") + what + " \"" + utf8(hostName) +
                           "\" cannot be opened: " + r.error);
    return std::nullopt;
}

// Starts a book, dropping any earlier one. It tries the named file, then the template, then an
// empty new book. For example, a Name that maps but does not open, with no Template, gives a new
// book with isNew true whose name is kept, so it is saved under that name.
void Interpreter::workbook(const std::string& attrs) {
    const std::string name = GetAttributeValue(attrs, "Name");
    const std::string templ = GetAttributeValue(attrs, "Template");
    // Compared after lowering, so "TRUE" also counts.
    out_.save = lowered(GetAttributeValue(attrs, "Save")) == "true";
    out_.name.clear();
    out_.book.reset();
    // Resetting the book frees every sheet and pivot table, so current_ and pivot_ must be cleared
    // with it.
    current_ = nullptr;
    // A merge block still open held a sheet of the workbook just dropped:
    // its data now goes nowhere rather than into freed memory.
    if (merge_)
        merge_->SetWorkSheet(nullptr);
    pivot_ = nullptr;
    firstSheet_ = true;
    if (!name.empty()) {
        if (auto local = mapped(name, "workbook")) {
            // The workbook is to be saved under this name whether it opens
            // or a new one stands in for it.
            out_.name = *local;
            OpenResult r = Workbook::open(*local);
            if (r.workbook) {
                // Notices of the open are kept only when it succeeds; a failed open falls through
                // to the template or a new book without them.
                collect(std::move(r.notices));
                out_.book = std::move(r.workbook);
                out_.isNew = false;
                return;
            }
        }
    }
    out_.isNew = true;
    if (!templ.empty()) {
        if (auto local = mapped(templ, "template")) {
            OpenResult r = Workbook::createFromTemplate(*local);
            // Notices of the template are kept even when no workbook came of it.
            collect(std::move(r.notices));
            if (r.workbook) {
                out_.book = std::move(r.workbook);
                return;
            }
        }
    }
    out_.book = Workbook::createNew();
}

void Interpreter::sheet(const std::string& attrs) {
    Workbook* book = out_.book.get();
    // Consumed even without a book, so only the first sheet element after a workbook element is
    // treated as first.
    const bool first = std::exchange(firstSheet_, false);
    if (!book)
        return;
    const std::string name = utf8(GetAttributeValue(attrs, "Name"));
    // For a new book, the first sheet element takes sheet 0 (or adds a sheet when there is none)
    // and renames it; later elements find a sheet by name or add one.
    if (out_.isNew && first) {
        current_ = book->sheetCount() > 0 ? &book->sheet(0) : book->addSheet();
        if (current_ && !name.empty())
            rename(*current_, name);
        return;
    }
    // An unnamed sheet element always adds a sheet and keeps the name it gets.
    if (name.empty()) {
        current_ = book->addSheet();
        return;
    }
    // An existing sheet of that name becomes current and is not renamed.
    if (Worksheet* found = book->findSheet(name)) {
        current_ = found;
        return;
    }
    current_ = book->addSheet();
    if (current_)
        rename(*current_, name);
}

// Worksheet.Name := name, telling the user of a name not taken.
void Interpreter::rename(Worksheet& sheet, const std::string& name) {
    if (!sheet.rename(name))
        refusedName(name, "sheet", sheet.name());
}

void Interpreter::rename(ChartSheet& chart, const std::string& name) {
    if (!out_.book->renameChart(chart, name))
        refusedName(name, "chart", chart.name);
}

void Interpreter::refusedName(const std::string& name, const char* what, const std::string& keeps) {
    // The form the name would take as a sheet name; empty when nothing but control characters is
    // left.
    const std::string taken = Workbook::takenSheetName(name);
    if (taken.empty()) {
        out_.notices.push_back(std::string("A name of nothing but control characters was not "
                                           "given to ") +
                               what + " \"" + keeps + "\".");
        return;
    }
    std::string why = Workbook::sheetNameFault(taken);
    // A name with no fault of its own can only have been refused as a duplicate.
    if (why.empty())
        why = "another sheet has it";
    out_.notices.push_back("The name \"" + taken + "\" was not given to " + what + " \"" + keeps +
                           "\": " + why + ".");
}

// Name gives an address or range; the text is written as a value, or Formula as a formula, into
// each of its cells. Width and Height then size its columns and rows.
void Interpreter::cell(const std::string& attrs, const std::string& text) {
    if (!current_)
        return;
    const std::optional<Area> area = current_->range(utf8(GetAttributeValue(attrs, "Name")));
    if (!area)
        return; // an address the sheet does not take changes nothing
    const std::string value = utf8(text);
    const std::string formula = utf8(GetAttributeValue(attrs, "Formula"));
    // Range.Value then Range.Formula, cell by cell; a write that finds the
    // workbook full ends the range.
    const uint64_t cells = uint64_t{area->rows()} * area->columns();
    // Neither a value nor a formula clears the area.
    if (value.empty() && formula.empty()) {
        current_->clear(*area);
    } else if (cells > kMaxCells - std::min(kMaxCells, out_.book->cellsHeld())) {
        // More cells than the workbook can still hold: refused whole rather
        // than filled up to the bound.
        out_.notices.push_back(fullNotice(cells));
    } else {
        for (uint32_t r = area->firstRow; r <= area->lastRow; ++r)
            for (uint32_t c = area->firstCol; c <= area->lastCol; ++c) {
                WriteStatus s = WriteStatus::Written;
                // A formula takes the place of the value when both are given.
                if (formula.empty())
                    s = current_->setEntry({r, c}, value);
                else
                    s = current_->setFormula(
                        {r, c}, shiftFormula(formula, r - area->firstRow, c - area->firstCol));
                // Full leaves both loops at once; cells written before it stay.
                if (s == WriteStatus::Full)
                    goto done;
            }
    done:;
    }
    // Width and Height set the column width and row height of the range.
    if (auto w = wholeNumber(GetAttributeValue(attrs, "Width")); w && *w >= 0)
        for (uint32_t c = area->firstCol; c <= area->lastCol; ++c)
            current_->setColumnWidth(c, std::min<double>(*w, kMaxColumnWidth));
    if (auto h = wholeNumber(GetAttributeValue(attrs, "Height")); h && *h >= 0)
        for (uint32_t r = area->firstRow; r <= area->lastRow && r - area->firstRow < 65536; ++r)
            current_->setRowHeight(r, std::min<double>(*h, kMaxRowHeight));
    // Sheet notices are gathered after every cell element, so they keep the order of the
    // definition.
    collect(current_->takeNotices());
}

void Interpreter::column(const std::string& attrs) {
    // Name is a 1-based column number stored 0-based: Name="3" sets column index 2; 0, negative or
    // past kMaxColumns changes nothing.
    const auto col = wholeNumber(GetAttributeValue(attrs, "Name"));
    const auto width = wholeNumber(GetAttributeValue(attrs, "Width"));
    if (!current_ || !col || !width || *col < 1 || static_cast<uint32_t>(*col) > kMaxColumns ||
        *width < 0)
        return;
    current_->setColumnWidth(static_cast<uint32_t>(*col - 1),
                             std::min<double>(*width, kMaxColumnWidth));
}

void Interpreter::row(const std::string& attrs) {
    // As in column: Name is 1-based, so Name="1" sets row index 0.
    const auto row = wholeNumber(GetAttributeValue(attrs, "Name"));
    const auto height = wholeNumber(GetAttributeValue(attrs, "Height"));
    if (!current_ || !row || !height || *row < 1 || static_cast<uint32_t>(*row) > kMaxRows ||
        *height < 0)
        return;
    current_->setRowHeight(static_cast<uint32_t>(*row - 1),
                           std::min<double>(*height, kMaxRowHeight));
}

// The text is what the name refers to, and current_ makes it a name of that sheet.
void Interpreter::namerange(const std::string& attrs, const std::string& text) {
    if (!current_ || !out_.book)
        return;
    // Names.Add through the worksheet's own names: a name of that sheet.
    out_.book->addName(utf8(GetAttributeValue(attrs, "Name")), utf8(text), current_);
}

// Reuses the chart of that name or adds one. Its source is the Sheet attribute's sheet, else the
// current one; a Range that sheet takes replaces the chart's source and detaches it from any pivot
// table.
void Interpreter::chart(const std::string& attrs) {
    Workbook* book = out_.book.get();
    if (!book)
        return;
    const std::string name = utf8(GetAttributeValue(attrs, "Name"));
    ChartSheet* chart = name.empty() ? nullptr : book->findChart(name);
    if (!chart) {
        chart = book->addChart();
        if (!chart)
            return;
        if (!name.empty())
            rename(*chart, name);
    }
    Worksheet* source = book->findSheet(utf8(GetAttributeValue(attrs, "Sheet")));
    if (!source)
        source = current_;
    const std::string range = utf8(GetAttributeValue(attrs, "Range"));
    if (!range.empty() && source) {
        if (auto area = source->range(range)) {
            chart->sourceSheetId = source->id();
            chart->source = area;
            chart->pivot = nullptr;
        }
    }
    const std::string plotBy = GetAttributeValue(attrs, "PlotBy");
    if (!plotBy.empty())
        chart->plotBy = plotBy == "Row" ? ChartSheet::PlotBy::Rows : ChartSheet::PlotBy::Columns;
    // A number outside 16 bits, or one that is no chart type, changes
    // nothing.
    if (auto type = wholeNumber(GetAttributeValue(attrs, "ChartType"));
        type && *type >= INT16_MIN && *type <= INT16_MAX &&
        isChartType(static_cast<int16_t>(*type)))
        chart->chartType = static_cast<int16_t>(*type);
}

// Always adds a home sheet, even for a table that is then refused, and makes it current. pivot_ is
// cleared first, so pivotfield elements after a refusal do nothing.
void Interpreter::pivotTable(const std::string& attrs) {
    Workbook* book = out_.book.get();
    if (!book)
        return;
    const std::string name = utf8(GetAttributeValue(attrs, "Name"));
    Worksheet* source = book->findSheet(utf8(GetAttributeValue(attrs, "Sheet")));
    if (!source)
        source = current_;
    const std::string range = utf8(GetAttributeValue(attrs, "Range"));
    pivot_ = nullptr;
    Worksheet* home = book->addSheet();
    if (!home)
        return;
    current_ = home;
    if (!name.empty())
        rename(*home, name);
    // The wizard's refusals: no source sheet, a range the sheet does not
    // take, a source without records or with an empty header cell.
    const std::optional<Area> area = source ? source->range(range) : std::nullopt;
    PivotRefusal why = PivotRefusal::None;
    std::optional<PivotCache> cache =
        area ? PivotTable::copySource(*source, *area, why) : std::nullopt;
    if (!cache) {
        // Any other refusal, None included, is worded as no source.
        const char* reason = why == PivotRefusal::NoRecords ? "its source holds no records"
                             : why == PivotRefusal::EmptyHeader
                                 ? "a field of its source has no name"
                             : why == PivotRefusal::TooLarge ? "its source is too large"
                                                             : "it has no source";
        out_.notices.push_back("The pivot table" + (name.empty() ? "" : " \"" + name + "\"") +
                               " was not made: " + reason + ".");
        return;
    }
    pivot_ = &book->addPivot(name, *home, std::move(*cache));
    // The Chart flag is compared lowered, so "True" also adds the chart.
    if (lowered(GetAttributeValue(attrs, "Chart")) == "true") {
        // An ordinary chart of the table's items: it does not follow
        // later changes of the table in the spreadsheet program.
        if (ChartSheet* chart = book->addChart())
            chart->pivot = pivot_;
    }
    // Shows the table once before any field is placed.
    showPivot();
}

void Interpreter::pivotField(const std::string& attrs, const std::string& text) {
    if (!pivot_)
        return;
    const std::string type = lowered(GetAttributeValue(attrs, "Type"));
    // Type is lowered; a missing or unknown type puts the field in the data area.
    const PivotAxis axis = type == "row"      ? PivotAxis::Row
                           : type == "column" ? PivotAxis::Column
                           : type == "page"   ? PivotAxis::Page
                           : type == "hidden" ? PivotAxis::Hidden
                                              : PivotAxis::Data;
    // The field is found by its header text, converted as the cells were.
    const std::optional<uint32_t> field = pivot_->findField(utf8(text));
    if (!field)
        return; // no field of that name: nothing happens
    // A refused placement leaves the table as it was shown last.
    if (!pivot_->place(*field, axis)) {
        out_.notices.push_back("The field \"" + utf8(text) + "\" was not placed in pivot table \"" +
                               pivot_->name() + "\": the table would not fit its sheet.");
        return;
    }
    showPivot();
}

// Writes the current table's result into its sheet; its chart draws
// the result as it stands when the workbook is saved.
void Interpreter::showPivot() {
    // When the home sheet can no longer be found by id, nothing is written.
    if (Worksheet* home = out_.book->sheetById(pivot_->sheetId()))
        pivot_->writeTo(*home);
}

void Interpreter::startMerge(const std::string& attrs) {
    // Notices of an earlier block are gathered before it is replaced. The new block writes into
    // current_ from StartCell, with the same fallback mapper that mapped uses.
    inMerge_ = true;
    if (merge_)
        collect(merge_->takeNotices());
    merge_ = std::make_unique<cMergeData>(mapFile_ ? mapFile_ : [](const std::string& name) {
        return HostPathMapper::forUser("").map(name);
    });
    merge_->SetWorkSheet(current_);
    merge_->SetMergeCell(utf8(GetAttributeValue(attrs, "StartCell")));
    merge_->SetMergeNameRange(GetAttributeValue(attrs, "NameRange"));
}

void Interpreter::endMerge() {
    // The block stays in merge_ after it completes; it is detached from the sheet, so a later
    // workbook element cannot reach through it.
    inMerge_ = false;
    if (!merge_)
        return;
    resumeAfterError(kSource, [&] { merge_->CompleteMergeData(); });
    merge_->SetWorkSheet(nullptr);
    collect(merge_->takeNotices());
}

// Gathers the notices of an unclosed block, then the book's, then one for each chart whose series
// list comes out empty.
void Interpreter::end() {
    if (merge_) {
        collect(merge_->takeNotices());
        merge_.reset(); // an unclosed block's temporary file goes with it
    }
    if (!out_.book)
        return;
    collect(out_.book->takeNotices());
    for (size_t i = 0; i < out_.book->chartCount(); ++i) {
        const ChartSheet& c = out_.book->chart(i);
        if (seriesOf(*out_.book, c).empty())
            out_.notices.push_back("The chart \"" + c.name +
                                   "\" has no data to draw; it is left out of the workbook.");
    }
}

} // namespace

// A file that does not open gives opened false with an error; otherwise opened is true, whether or
// not a book was built.
BuiltWorkbook BuildWorkbookFromDefinition(const std::string& path, const HostFileMapper& mapFile,
                                          std::atomic<int64_t>* progress) {
    zel::files::cFileIO file;
    if (!file.OpenFile(path, "R", "")) {
        BuiltWorkbook failed;
        failed.error = zel::notify::Notice::lines(
            {"Error Accessing Definition file.  File does not exist.", path});
        return failed;
    }
    Interpreter run(mapFile);
    int lines = 0;
    std::string text;
    // The size is taken once: asking for it on every line would cost a
    // system call a line.
    const int32_t size = file.FileSize();
    // The loop stops at the size taken at the start, so bytes added to the file while it is read
    // are not read.
    while (file.CurrentPos() < size) {
        file.InputLine(text);
        run.line(text);
        // Relaxed stores suffice for a bar's position; the last store after the loop shows the
        // position where reading stopped.
        if (progress && ++lines % kLinesPerProgress == 0)
            progress->store(file.CurrentPos(), std::memory_order_relaxed);
    }
    if (progress)
        progress->store(file.CurrentPos(), std::memory_order_relaxed);
    run.end();
    BuiltWorkbook out = run.take();
    out.opened = true;
    return out;
}

// Always marks the request handled. A file that could not be read gives its error; no book gives a
// notice. Save="true" with a name saves there, saveAs for a new book and save for an opened one;
// otherwise saveNew is used, and without it nothing is saved or shown.
DefinitionOutcome interpretDefinition(const DefinitionRequest& request) {
    DefinitionOutcome outcome;
    outcome.handled = true;
    BuiltWorkbook built =
        BuildWorkbookFromDefinition(request.path, request.mapFile, request.progress.get());
    outcome.notices = std::move(built.notices);
    if (!built.opened) {
        outcome.error = std::move(built.error);
        return outcome;
    }
    if (!built.book) {
        outcome.notices.push_back("The workbook definition " + request.path +
                                  " names no workbook; nothing was made.");
        return outcome;
    }
    SaveResult saved;
    if (built.save && !built.name.empty())
        saved = built.isNew ? built.book->saveAs(built.name) : built.book->save();
    else if (request.saveNew)
        saved = request.saveNew(*built.book);
    else
        return outcome;
    outcome.notices.insert(outcome.notices.end(), saved.notices.begin(), saved.notices.end());
    // A failed save marks the outcome unsaved, and nothing is shown.
    if (!saved.ok) {
        outcome.error = "The workbook could not be saved: " + saved.error;
        outcome.unsaved = true;
        return outcome;
    }
    outcome.shownPath = saved.path;
    return outcome;
}

} // namespace zel::sheet
