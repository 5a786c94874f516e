#include "platform/workbook/Pivot.h"

#include "platform/workbook/SheetLimits.h"
#include "platform/workbook/Text.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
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
};

// The lines of an axis over its distinct item combinations, given in
// ascending order. Outer fields get a subtotal after each of their groups;
// with totals, a grand total ends the axis.
std::vector<Line> axisLines(const std::vector<std::vector<uint32_t>>& tuples, size_t fields,
                            bool totals) {
    std::vector<Line> lines;
    const std::vector<uint32_t>* prev = nullptr;
    auto closeGroups = [&](size_t downTo) {
        for (size_t level = fields - 1; level-- > downTo;)
            lines.push_back({Line::Sub, {prev->begin(), prev->begin() + level + 1}, 0});
    };
    for (const auto& t : tuples) {
        size_t diff = 0;
        if (prev) {
            while (diff < fields && (*prev)[diff] == t[diff])
                ++diff;
            if (totals && fields >= 2)
                closeGroups(diff);
        }
        lines.push_back({Line::Item, t, prev ? diff : 0});
        prev = &t;
    }
    if (prev && totals && fields >= 2)
        closeGroups(0);
    if (totals && fields > 0)
        lines.push_back({Line::Grand, {}, 0});
    return lines;
}

struct Accumulator {
    double sum = 0;
    uint64_t count = 0;
};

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
    const size_t m = rows_.size(), n = cols_.size(), d = data_.size();
    const bool dataRows = dataOnRows();
    const uint32_t records = cache_.records();

    // Distinct item combinations of each axis, ascending.
    auto tuplesOf = [&](const std::vector<uint32_t>& fields) {
        std::vector<std::vector<uint32_t>> rank(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& order = cache_.fields[fields[i]].order;
            rank[i].resize(order.size());
            for (uint32_t k = 0; k < order.size(); ++k)
                rank[i][order[k]] = k;
        }
        std::vector<std::vector<uint32_t>> out;
        out.reserve(records);
        for (uint32_t r = 0; r < records; ++r) {
            std::vector<uint32_t> t(fields.size());
            for (size_t i = 0; i < fields.size(); ++i)
                t[i] = cache_.fields[fields[i]].records[r];
            out.push_back(std::move(t));
        }
        auto less = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i])
                    return rank[i][a[i]] < rank[i][b[i]];
            return false;
        };
        std::sort(out.begin(), out.end(), less);
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };

    cells_.clear();
    layout_ = PivotLayout{};
    if (m == 0 && n == 0 && d == 0)
        return true;

    const std::vector<Line> rowLines = axisLines(tuplesOf(rows_), m, d > 0);
    const std::vector<Line> colLines = axisLines(tuplesOf(cols_), n, d > 0);

    const uint32_t pageCount = static_cast<uint32_t>(pages_.size());
    const uint32_t top = std::max<uint32_t>(2, pageCount + 1);
    const uint32_t labelCols = std::max<uint32_t>(1, static_cast<uint32_t>(m + (dataRows ? 1 : 0)));
    const uint32_t headerRows = static_cast<uint32_t>(std::max<size_t>(1, n));
    const uint32_t dataStart = top + 1 + headerRows;
    const uint64_t dataCols = d == 0 ? 0 : n == 0 ? 1 : colLines.size();
    const uint64_t rowEntries = uint64_t{rowLines.size()} * (dataRows ? d : 1);
    const uint64_t lastRow = dataStart + std::max<uint64_t>(rowEntries, 1) - 1;
    const uint64_t lastCol = labelCols + std::max<uint64_t>(dataCols, 1) - 1;
    if (lastRow >= kMaxRows || lastCol >= kMaxColumns)
        return false;

    auto put = [&](uint32_t r, uint64_t c, CellValue v) {
        cells_.push_back({{r, static_cast<uint32_t>(c)}, std::move(v)});
    };
    auto label = [&](uint32_t field, uint32_t item) {
        return itemLabel(cache_.fields[field].items[item]);
    };

    for (uint32_t i = 0; i < pageCount; ++i) {
        put(i, 0, CellValue::ofText(cache_.fields[pages_[i]].name));
        put(i, 1, CellValue::ofText("(All)"));
    }
    if (d == 1)
        put(top, 0, CellValue::ofText(data_[0].caption));
    for (size_t j = 0; j < n; ++j)
        put(top, labelCols + j, CellValue::ofText(cache_.fields[cols_[j]].name));

    // Column headers; the row fields' names on the last header row.
    std::vector<std::vector<CellValue>> header(headerRows);
    if (n == 0 && d > 0)
        put(top + 1, labelCols, CellValue::ofText("Total"));
    for (size_t ci = 0; n > 0 && ci < colLines.size(); ++ci) {
        const Line& l = colLines[ci];
        const uint64_t c = labelCols + ci;
        if (l.kind == Line::Item) {
            for (size_t lv = l.showFrom; lv < n; ++lv)
                put(top + 1 + static_cast<uint32_t>(lv), c,
                    itemCell(cache_.fields[cols_[lv]].items[l.key[lv]]));
        } else if (l.kind == Line::Sub) {
            const size_t lv = l.key.size() - 1;
            put(top + 1 + static_cast<uint32_t>(lv), c,
                CellValue::ofText(label(cols_[lv], l.key[lv]) + " Total"));
        } else {
            put(top + 1, c, CellValue::ofText("Grand Total"));
        }
    }
    for (size_t j = 0; j < m; ++j)
        put(top + headerRows, j, CellValue::ofText(cache_.fields[rows_[j]].name));
    if (dataRows)
        put(top + headerRows, m, CellValue::ofText("Data"));
    std::sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
        return a.at.row != b.at.row ? a.at.row < b.at.row : a.at.col < b.at.col;
    });

    // The values: every record added to each row prefix and column prefix
    // it belongs to, so that items, subtotals and grand totals come from
    // one pass.
    std::map<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>, std::vector<Accumulator>> acc;
    if (d > 0) {
        std::vector<uint32_t> rk(m), ck(n);
        for (uint32_t r = 0; r < records; ++r) {
            for (size_t i = 0; i < m; ++i)
                rk[i] = cache_.fields[rows_[i]].records[r];
            for (size_t j = 0; j < n; ++j)
                ck[j] = cache_.fields[cols_[j]].records[r];
            for (size_t a = 0; a <= m; ++a)
                for (size_t b = 0; b <= n; ++b) {
                    auto& v = acc[{{rk.begin(), rk.begin() + a}, {ck.begin(), ck.begin() + b}}];
                    v.resize(d);
                    for (size_t k = 0; k < d; ++k) {
                        const PivotCacheField& f = cache_.fields[data_[k].field];
                        const CellValue& x = f.items[f.records[r]];
                        if (x.kind == CellKind::Empty)
                            continue;
                        ++v[k].count;
                        if (x.kind == CellKind::Number)
                            v[k].sum += x.number;
                    }
                }
        }
    }
    auto value = [&](const std::vector<uint32_t>& rowKey, const std::vector<uint32_t>& colKey,
                     size_t k) -> std::optional<double> {
        auto it = acc.find({rowKey, colKey});
        if (it == acc.end() || it->second[k].count == 0)
            return std::nullopt;
        return data_[k].sum ? it->second[k].sum : static_cast<double>(it->second[k].count);
    };

    uint32_t r = dataStart;
    for (const Line& l : rowLines) {
        for (size_t e = 0; e < (dataRows ? d : 1); ++e, ++r) {
            if (l.kind == Line::Item && e == 0) {
                for (size_t lv = l.showFrom; lv < m; ++lv)
                    put(r, lv, itemCell(cache_.fields[rows_[lv]].items[l.key[lv]]));
                if (m == 0 && !dataRows && d > 0)
                    put(r, 0, CellValue::ofText("Total"));
            }
            if (l.kind == Line::Item && dataRows)
                put(r, m, CellValue::ofText(data_[e].caption));
            if (l.kind == Line::Sub) {
                const size_t lv = l.key.size() - 1;
                const std::string what = dataRows ? " " + data_[e].caption : " Total";
                put(r, lv, CellValue::ofText(label(rows_[lv], l.key[lv]) + what));
            }
            if (l.kind == Line::Grand)
                put(r, 0,
                    CellValue::ofText(dataRows ? "Total " + data_[e].caption : "Grand Total"));
            if (d == 0)
                continue;
            const std::vector<uint32_t> rowKey =
                l.kind == Line::Grand ? std::vector<uint32_t>{} : l.key;
            for (uint64_t ci = 0; ci < dataCols; ++ci) {
                std::vector<uint32_t> colKey;
                if (n > 0 && colLines[ci].kind != Line::Grand)
                    colKey = colLines[ci].key;
                if (auto v = value(rowKey, colKey, e))
                    put(r, labelCols + ci, CellValue::ofNumber(*v));
            }
        }
    }

    layout_.pageRows = pageCount;
    layout_.location = Area{top, 0, static_cast<uint32_t>(lastRow), static_cast<uint32_t>(lastCol)};
    layout_.firstHeaderRow = 1;
    layout_.firstDataRow = dataStart - top;
    layout_.firstDataCol = labelCols;
    if (d > 0)
        layout_.dataBody = Area{dataStart, labelCols, static_cast<uint32_t>(lastRow),
                                static_cast<uint32_t>(lastCol)};
    return true;
}

void PivotTable::writeTo(Worksheet& sheet) {
    if (written_)
        sheet.clear(*written_);
    written_.reset();
    for (const Cell& c : cells_)
        sheet.put(c.at, c.value);
    if (layout_.location)
        written_ = Area{0, 0, layout_.location->lastRow, layout_.location->lastCol};
}

} // namespace zel::workbook
