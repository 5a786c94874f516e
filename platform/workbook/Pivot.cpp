#include "platform/workbook/Pivot.h"

#include "platform/workbook/SheetLimits.h"
#include "platform/workbook/Text.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace zel::workbook {

namespace {

// Items sort numbers first, then text, then logical values, blanks last.
int sortClass(const CellValue& v) {
    switch (v.kind) {
    case CellKind::Number:
        return 0;
    case CellKind::Text:
        return 1;
    case CellKind::Boolean:
        return 2;
    default:
        return 3;
    }
}

bool itemLess(const CellValue& a, const CellValue& b) {
    const int ca = sortClass(a), cb = sortClass(b);
    if (ca != cb)
        return ca < cb;
    if (a.kind == CellKind::Text) {
        const std::string fa = text::foldCase(a.text), fb = text::foldCase(b.text);
        return fa != fb ? fa < fb : a.text < b.text;
    }
    return a.number < b.number;
}

// Items are told apart as the program does: text without regard to case.
std::string itemKey(const CellValue& v) {
    switch (v.kind) {
    case CellKind::Number: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "n%.17g", v.number == 0 ? 0.0 : v.number);
        return buf;
    }
    case CellKind::Text:
        return "s" + text::foldCase(v.text);
    case CellKind::Boolean:
        return v.number != 0 ? "b1" : "b0";
    default:
        return "m";
    }
}

// A number as the General format shows it: up to 15 significant digits.
std::string generalNumber(double n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", n);
    return buf;
}

std::string itemLabel(const CellValue& v) {
    switch (v.kind) {
    case CellKind::Number:
        return generalNumber(v.number);
    case CellKind::Text:
        return v.text;
    case CellKind::Boolean:
        return v.number != 0 ? "TRUE" : "FALSE";
    default:
        return "(blank)";
    }
}

// A cell of the table showing an item: numbers and logical values stay
// what they are; a blank shows as "(blank)".
CellValue itemCell(const CellValue& v) {
    return v.kind == CellKind::Empty ? CellValue::ofText("(blank)") : v;
}

// One line (row or column) of an axis: an item combination, the subtotal
// of an outer item, or the grand total.
struct Line {
    enum Kind { Item, Sub, Grand } kind;
    std::vector<uint32_t> key; // the items (cache indices) it stands for
    size_t showFrom = 0;       // Item: the first level whose label shows
    uint32_t first = 0;        // the item combinations it covers, a run
    uint32_t last = 0;         // in ascending order
};

// The lines of an axis over its distinct item combinations, given in
// ascending order. Outer fields get a subtotal after each of their groups;
// with totals, a grand total ends the axis.
std::vector<Line> axisLines(const std::vector<std::vector<uint32_t>>& tuples, size_t fields,
                            bool totals) {
    std::vector<Line> lines;
    // Where the group of each level began.
    std::vector<uint32_t> groupStart(fields, 0);
    auto closeGroups = [&](uint32_t prev, size_t downTo) {
        for (size_t level = fields - 1; level-- > downTo;)
            lines.push_back({Line::Sub,
                             {tuples[prev].begin(), tuples[prev].begin() + level + 1},
                             0,
                             groupStart[level],
                             prev});
    };
    for (uint32_t i = 0; i < tuples.size(); ++i) {
        size_t diff = 0;
        if (i > 0) {
            while (diff < fields && tuples[i - 1][diff] == tuples[i][diff])
                ++diff;
            if (totals && fields >= 2)
                closeGroups(i - 1, diff);
        }
        for (size_t level = diff; level < fields; ++level)
            groupStart[level] = i;
        lines.push_back({Line::Item, tuples[i], i > 0 ? diff : 0, i, i});
    }
    if (!tuples.empty() && totals && fields >= 2)
        closeGroups(static_cast<uint32_t>(tuples.size() - 1), 0);
    if (totals && fields > 0 && !tuples.empty())
        lines.push_back({Line::Grand, {}, 0, 0, static_cast<uint32_t>(tuples.size() - 1)});
    return lines;
}

// One axis of the table: its distinct item combinations in ascending
// order, each record's combination, the axis's lines, and for each
// combination the lines whose values it adds to.
struct Axis {
    std::vector<std::vector<uint32_t>> tuples;
    std::vector<uint32_t> tupleOf;
    std::vector<Line> lines;
    std::vector<std::vector<uint32_t>> linesOf;
};

Axis makeAxis(const PivotCache& cache, const std::vector<uint32_t>& fields, bool totals) {
    Axis a;
    const uint32_t records = cache.records();
    std::vector<std::vector<uint32_t>> rank(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& order = cache.fields[fields[i]].order;
        rank[i].resize(order.size());
        for (uint32_t k = 0; k < order.size(); ++k)
            rank[i][order[k]] = k;
    }
    auto item = [&](uint32_t record, size_t i) { return cache.fields[fields[i]].records[record]; };
    auto compare = [&](uint32_t x, uint32_t y) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const uint32_t rx = rank[i][item(x, i)], ry = rank[i][item(y, i)];
            if (rx != ry)
                return rx < ry ? -1 : 1;
        }
        return 0;
    };
    std::vector<uint32_t> byTuple(records);
    for (uint32_t r = 0; r < records; ++r)
        byTuple[r] = r;
    std::stable_sort(byTuple.begin(), byTuple.end(),
                     [&](uint32_t x, uint32_t y) { return compare(x, y) < 0; });
    a.tupleOf.resize(records);
    for (uint32_t k = 0; k < records; ++k) {
        const uint32_t r = byTuple[k];
        if (k == 0 || compare(byTuple[k - 1], r) != 0) {
            std::vector<uint32_t> t(fields.size());
            for (size_t i = 0; i < fields.size(); ++i)
                t[i] = item(r, i);
            a.tuples.push_back(std::move(t));
        }
        a.tupleOf[r] = static_cast<uint32_t>(a.tuples.size() - 1);
    }
    a.lines = axisLines(a.tuples, fields.size(), totals);
    a.linesOf.resize(a.tuples.size());
    for (uint32_t li = 0; li < a.lines.size(); ++li)
        for (uint32_t t = a.lines[li].first; t <= a.lines[li].last && t < a.tuples.size(); ++t)
            a.linesOf[t].push_back(li);
    return a;
}

struct Accumulator {
    double sum = 0;
    uint64_t count = 0;
};

// The table's result for one placement of its fields in the classic
// layout: where its parts go on the sheet, the cells that show them and
// the layout that tells readers (the package, charts) where they are.
class ClassicLayout {
public:
    explicit ClassicLayout(const PivotTable& table);

    // False when the result would pass the sheet's last row or column.
    bool fits() const { return lastRow_ < kMaxRows && lastCol_ < kMaxColumns; }
    // The result's cells, row by row and left to right (made once).
    std::vector<PivotTable::Cell> makeCells();
    PivotLayout layout() const;

private:
    // The values each cell of the body adds up, found in one pass.
    struct Sums {
        std::unordered_map<uint64_t, uint32_t> slotOf; // row line * columns + column line
        std::vector<Accumulator> slots;                // one per data field a slot
    };

    void put(uint32_t r, uint64_t c, CellValue v) {
        cells_.push_back({{r, static_cast<uint32_t>(c)}, std::move(v)});
    }
    std::string label(uint32_t field, uint32_t item) const {
        return itemLabel(cache_.fields[field].items[item]);
    }
    void putPageFields();
    void putCaptions();
    void putColumnHeaders();
    void putRowFieldNames();
    Sums sumRecords() const;
    void putValues(const Sums& sums);
    void putRowLabels();
    void describeChartItems(PivotLayout& out) const;

    const PivotCache& cache_;
    const std::vector<uint32_t>& rows_;
    const std::vector<uint32_t>& cols_;
    const std::vector<uint32_t>& pages_;
    const std::vector<PivotDataField>& data_;
    const size_t m_, n_, d_; // how many row, column and data fields
    const bool dataRows_;    // the "Data" field is the last row field
    const Axis rowAxis_, colAxis_;
    const std::vector<Line>& rowLines_;
    const std::vector<Line>& colLines_;
    // Where the parts go on the sheet (rows and columns from A1).
    uint32_t top_ = 0;           // the table's first row, below the page fields
    uint32_t labelCols_ = 0;     // the columns of row labels, from A (none without)
    uint32_t firstHeader_ = 0;   // the first row of column headers
    uint32_t lastHeader_ = 0;    // the last one, which names the row fields
    uint32_t dataStart_ = 0;     // the first row of values
    uint64_t entriesPerRow_ = 0; // the sheet rows one row line takes
    uint64_t lastRow_ = 0, lastCol_ = 0;
    std::vector<PivotTable::Cell> cells_;
};

ClassicLayout::ClassicLayout(const PivotTable& table)
    : cache_(table.cache()), rows_(table.rowFields()), cols_(table.columnFields()),
      pages_(table.pageFields()), data_(table.dataFields()), m_(rows_.size()), n_(cols_.size()),
      d_(data_.size()), dataRows_(table.dataOnRows()), rowAxis_(makeAxis(cache_, rows_, d_ > 0)),
      colAxis_(makeAxis(cache_, cols_, d_ > 0)), rowLines_(rowAxis_.lines),
      colLines_(colAxis_.lines) {
    top_ = std::max<uint32_t>(2, static_cast<uint32_t>(pages_.size()) + 1);
    labelCols_ = static_cast<uint32_t>(m_ + (dataRows_ ? 1 : 0));
    // With column fields the first row holds their names above their
    // items; without, the header row is the table's first.
    firstHeader_ = n_ > 0 ? top_ + 1 : top_;
    lastHeader_ = firstHeader_ + static_cast<uint32_t>(std::max<size_t>(1, n_)) - 1;
    dataStart_ = lastHeader_ + 1;
    entriesPerRow_ = dataRows_ ? d_ : 1;
    const uint64_t dataCols = d_ == 0 ? 0 : n_ == 0 ? 1 : colLines_.size();
    const uint64_t rowEntries = uint64_t{rowLines_.size()} * entriesPerRow_;
    lastRow_ = dataStart_ + std::max<uint64_t>(rowEntries, 1) - 1;
    lastCol_ = labelCols_ + std::max<uint64_t>(dataCols, 1) - 1;
}

std::vector<PivotTable::Cell> ClassicLayout::makeCells() {
    putPageFields();
    putCaptions();
    putColumnHeaders();
    putRowFieldNames();
    putValues(sumRecords());
    putRowLabels();
    std::sort(cells_.begin(), cells_.end(),
              [](const PivotTable::Cell& a, const PivotTable::Cell& b) {
                  return a.at.row != b.at.row ? a.at.row < b.at.row : a.at.col < b.at.col;
              });
    return std::move(cells_);
}

// Page fields from A1 down, each with "(All)" beside it.
void ClassicLayout::putPageFields() {
    for (uint32_t i = 0; i < pages_.size(); ++i) {
        put(i, 0, CellValue::ofText(cache_.fields[pages_[i]].name));
        put(i, 1, CellValue::ofText("(All)"));
    }
}

// The caption of a single data field: in the first row's corner above
// column fields (none when no label column leaves room beside their
// names), else above the column of values. The column fields' names from
// the first data column on.
void ClassicLayout::putCaptions() {
    if (d_ == 1 && n_ == 0)
        put(top_, labelCols_, CellValue::ofText(data_[0].caption));
    else if (d_ == 1 && labelCols_ > 0)
        put(top_, 0, CellValue::ofText(data_[0].caption));
    for (size_t j = 0; j < n_; ++j)
        put(top_, labelCols_ + j, CellValue::ofText(cache_.fields[cols_[j]].name));
}

// One header row per column field: items where their groups start, the
// outer items' subtotals and the grand total.
void ClassicLayout::putColumnHeaders() {
    for (size_t ci = 0; n_ > 0 && ci < colLines_.size(); ++ci) {
        const Line& l = colLines_[ci];
        const uint64_t c = labelCols_ + ci;
        if (l.kind == Line::Item) {
            for (size_t lv = l.showFrom; lv < n_; ++lv)
                put(firstHeader_ + static_cast<uint32_t>(lv), c,
                    itemCell(cache_.fields[cols_[lv]].items[l.key[lv]]));
        } else if (l.kind == Line::Sub) {
            const size_t lv = l.key.size() - 1;
            put(firstHeader_ + static_cast<uint32_t>(lv), c,
                CellValue::ofText(label(cols_[lv], l.key[lv]) + " Total"));
        } else {
            put(firstHeader_, c, CellValue::ofText("Grand Total"));
        }
    }
}

// The row fields' names (and "Data") on the last header row.
void ClassicLayout::putRowFieldNames() {
    for (size_t j = 0; j < m_; ++j)
        put(lastHeader_, j, CellValue::ofText(cache_.fields[rows_[j]].name));
    if (dataRows_)
        put(lastHeader_, m_, CellValue::ofText("Data"));
}

// Every record added to each line of either axis it belongs to (its
// items, their subtotals, the grand total), so that all come from one
// pass; only the cells that have records are held.
ClassicLayout::Sums ClassicLayout::sumRecords() const {
    Sums sums;
    const uint32_t records = cache_.records();
    for (uint32_t rec = 0; d_ > 0 && rec < records; ++rec) {
        for (uint32_t rl : rowAxis_.linesOf[rowAxis_.tupleOf[rec]])
            for (uint32_t cl : colAxis_.linesOf[colAxis_.tupleOf[rec]]) {
                auto [it, added] =
                    sums.slotOf.emplace(uint64_t{rl} * colLines_.size() + cl,
                                        static_cast<uint32_t>(sums.slots.size() / d_));
                if (added)
                    sums.slots.resize(sums.slots.size() + d_);
                Accumulator* v = &sums.slots[size_t{it->second} * d_];
                for (size_t k = 0; k < d_; ++k) {
                    const PivotCacheField& f = cache_.fields[data_[k].field];
                    const CellValue& x = f.items[f.records[rec]];
                    if (x.kind == CellKind::Empty)
                        continue;
                    ++v[k].count;
                    if (x.kind == CellKind::Number)
                        v[k].sum += x.number;
                }
            }
    }
    return sums;
}

// The values: sums, or counts of the values that are not empty; a cell
// without any stays empty.
void ClassicLayout::putValues(const Sums& sums) {
    for (const auto& [key, slot] : sums.slotOf) {
        const uint64_t rl = key / colLines_.size(), cl = key % colLines_.size();
        for (size_t k = 0; k < d_; ++k) {
            const Accumulator& v = sums.slots[size_t{slot} * d_ + k];
            if (v.count == 0)
                continue;
            const uint64_t row = dataStart_ + rl * entriesPerRow_ + (dataRows_ ? k : 0);
            put(static_cast<uint32_t>(row), labelCols_ + cl,
                CellValue::ofNumber(data_[k].sum ? v.sum : static_cast<double>(v.count)));
        }
    }
}

// One row per row line (one per data field with the "Data" field): items
// where their groups start, the outer items' subtotals, the grand total.
void ClassicLayout::putRowLabels() {
    uint32_t r = dataStart_;
    for (const Line& l : rowLines_) {
        for (size_t e = 0; e < entriesPerRow_; ++e, ++r) {
            if (l.kind == Line::Item && e == 0) {
                for (size_t lv = l.showFrom; lv < m_; ++lv)
                    put(r, lv, itemCell(cache_.fields[rows_[lv]].items[l.key[lv]]));
            }
            if (l.kind == Line::Item && dataRows_)
                put(r, m_, CellValue::ofText(data_[e].caption));
            if (l.kind == Line::Sub) {
                const size_t lv = l.key.size() - 1;
                const std::string what = dataRows_ ? " " + data_[e].caption : " Total";
                put(r, lv, CellValue::ofText(label(rows_[lv], l.key[lv]) + what));
            }
            if (l.kind == Line::Grand)
                put(r, 0,
                    CellValue::ofText(dataRows_ ? "Total " + data_[e].caption : "Grand Total"));
        }
    }
}

PivotLayout ClassicLayout::layout() const {
    PivotLayout out;
    out.pageRows = static_cast<uint32_t>(pages_.size());
    out.location = Area{top_, 0, static_cast<uint32_t>(lastRow_), static_cast<uint32_t>(lastCol_)};
    // The row of column items; 1 also without column fields, where the
    // header row is the first, as spreadsheet programs write it.
    out.firstHeaderRow = 1;
    out.firstDataRow = dataStart_ - top_;
    out.firstDataCol = labelCols_;
    if (d_ > 0)
        out.dataBody = Area{dataStart_, labelCols_, static_cast<uint32_t>(lastRow_),
                            static_cast<uint32_t>(lastCol_)};
    out.labelColumns = labelCols_;
    out.headerRows = {firstHeader_, lastHeader_};
    describeChartItems(out);
    return out;
}

// What a chart of the table draws: the rows of its items as runs and the
// columns of its items, subtotals and grand totals left out; nothing
// without data fields.
void ClassicLayout::describeChartItems(PivotLayout& out) const {
    uint32_t r = dataStart_;
    for (const Line& l : rowLines_) {
        const auto lines = static_cast<uint32_t>(entriesPerRow_);
        if (l.kind == Line::Item) {
            if (!out.itemRows.empty() && out.itemRows.back().second + 1 == r)
                out.itemRows.back().second = r + lines - 1;
            else
                out.itemRows.push_back({r, r + lines - 1});
        }
        r += lines;
    }
    for (size_t ci = 0; d_ > 0 && ci < std::max<size_t>(colLines_.size(), 1); ++ci)
        if (n_ == 0 || colLines_[ci].kind == Line::Item)
            out.itemColumns.push_back(labelCols_ + static_cast<uint32_t>(ci));
    if (d_ == 0)
        out.itemRows.clear();
}

} // namespace

std::optional<PivotCache> PivotTable::copySource(const Worksheet& sheet, const Area& source,
                                                 PivotRefusal& why) {
    why = PivotRefusal::None;
    const std::optional<Area> used = sheet.usedArea();
    // Rows past the sheet's last value would only be blank records.
    const uint32_t lastRow = used ? std::min(source.lastRow, used->lastRow) : source.firstRow;
    if (lastRow <= source.firstRow) {
        why = PivotRefusal::NoRecords;
        return std::nullopt;
    }
    PivotCache cache;
    cache.sourceSheetId = sheet.id();
    cache.sourceSheet = sheet.name();
    cache.source = {source.firstRow, source.firstCol, lastRow, source.lastCol};
    const uint64_t records = lastRow - source.firstRow;
    if (records * source.columns() > kMaxCells) {
        why = PivotRefusal::TooLarge;
        return std::nullopt;
    }
    std::unordered_map<std::string, int> namesTaken;
    for (uint32_t c = source.firstCol; c <= source.lastCol; ++c) {
        const CellValue head = sheet.cell({source.firstRow, c});
        if (head.kind == CellKind::Empty || head.kind == CellKind::Formula ||
            (head.kind == CellKind::Text && head.text.empty())) {
            why = PivotRefusal::EmptyHeader;
            return std::nullopt;
        }
        PivotCacheField f;
        f.name = itemLabel(head);
        // A name that repeats gets the next free number.
        std::string name = f.name;
        for (int n = 2; namesTaken.count(text::foldCase(name)); ++n)
            name = f.name + std::to_string(n);
        namesTaken[text::foldCase(name)] = 1;
        f.name = name;
        std::unordered_map<std::string, uint32_t> seen;
        f.records.reserve(records);
        bool numeric = true;
        for (uint32_t r = source.firstRow + 1; r <= lastRow; ++r) {
            CellValue v = sheet.cell({r, c});
            // A formula has no value here until a spreadsheet program
            // computes it; it counts as blank until the table is refreshed.
            if (v.kind == CellKind::Formula || (v.kind == CellKind::Text && v.text.empty()))
                v = CellValue::empty();
            numeric = numeric && v.kind == CellKind::Number;
            auto [it, added] = seen.emplace(itemKey(v), static_cast<uint32_t>(f.items.size()));
            if (added)
                f.items.push_back(std::move(v));
            f.records.push_back(it->second);
        }
        f.numeric = numeric;
        f.order.resize(f.items.size());
        for (uint32_t i = 0; i < f.order.size(); ++i)
            f.order[i] = i;
        std::stable_sort(f.order.begin(), f.order.end(),
                         [&](uint32_t a, uint32_t b) { return itemLess(f.items[a], f.items[b]); });
        cache.fields.push_back(std::move(f));
    }
    return cache;
}

PivotTable::PivotTable(std::string name, uint32_t sheetId, PivotCache cache)
    : name_(std::move(name)), sheetId_(sheetId), cache_(std::move(cache)) {
    relayout();
}

std::optional<uint32_t> PivotTable::findField(std::string_view name) const {
    for (uint32_t i = 0; i < cache_.fields.size(); ++i)
        if (text::equalNoCase(cache_.fields[i].name, name))
            return i;
    return std::nullopt;
}

PivotAxis PivotTable::axisOf(uint32_t field) const {
    auto on = [&](const std::vector<uint32_t>& v) {
        return std::find(v.begin(), v.end(), field) != v.end();
    };
    if (on(rows_))
        return PivotAxis::Row;
    if (on(cols_))
        return PivotAxis::Column;
    if (on(pages_))
        return PivotAxis::Page;
    return PivotAxis::Hidden;
}

bool PivotTable::place(uint32_t field, PivotAxis axis) {
    if (field >= cache_.fields.size())
        return false;
    const auto rows = rows_, cols = cols_, pages = pages_;
    const auto data = data_;
    if (axis == PivotAxis::Data) {
        if (data_.size() >= kMaxPivotDataFields)
            return false;
        const PivotCacheField& f = cache_.fields[field];
        std::string caption = (f.numeric ? "Sum of " : "Count of ") + f.name;
        // A second data field from the same source field gets a number.
        std::string unique = caption;
        for (int n = 2; std::any_of(
                 data_.begin(), data_.end(),
                 [&](const PivotDataField& d) { return text::equalNoCase(d.caption, unique); });
             ++n)
            unique = caption + std::to_string(n);
        data_.push_back({field, f.numeric, unique});
    } else {
        for (auto* v : {&rows_, &cols_, &pages_})
            v->erase(std::remove(v->begin(), v->end(), field), v->end());
        if (axis == PivotAxis::Row)
            rows_.push_back(field);
        else if (axis == PivotAxis::Column)
            cols_.push_back(field);
        else if (axis == PivotAxis::Page)
            pages_.push_back(field);
    }
    if (relayout())
        return true;
    rows_ = rows;
    cols_ = cols;
    pages_ = pages;
    data_ = data;
    relayout();
    return false;
}

bool PivotTable::relayout() {
    cells_.clear();
    layout_ = PivotLayout{};
    if (rows_.empty() && cols_.empty() && data_.empty())
        return true;
    ClassicLayout table(*this);
    if (!table.fits())
        return false;
    cells_ = table.makeCells();
    layout_ = table.layout();
    return true;
}

void PivotTable::writeTo(Worksheet& sheet) {
    // Only the cells the last result wrote are cleared: cells the
    // definition wrote beside the table stay.
    for (const CellRef& at : written_)
        sheet.clear(Area::cell(at));
    written_.clear();
    written_.reserve(cells_.size());
    for (const Cell& c : cells_) {
        sheet.put(c.at, c.value);
        written_.push_back(c.at);
    }
}

} // namespace zel::workbook
