/*
 * Keeps a workbook's sheets, names and number formats, and each worksheet's cells in rows sorted
 * by row index, each holding cells sorted by column, with text and formulas copied into an arena
 * of blocks. Every write goes through put, which checks the sheet bounds and the workbook-wide
 * limits held in cellsHeld_ and textBytesHeld_ before it changes anything. put and clear keep
 * those counters and the arena's live and dead byte counts in step. Each write's outcome is
 * tallied by counted until takeNotices turns the tallies into messages and resets them. Column
 * widths and row heights are overrides kept in sorted key/value vectors, which the autofit methods
 * set from a rough pixel estimate of each cell.
 */
#include "platform/workbook/Workbook.h"

#include "platform/workbook/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zel::workbook {

// ---------------------------------------------------------------------------
// Cell storage: rows sorted by index, each row's cells sorted by column, 16
// bytes a cell; text in blocks of an arena so that growing never copies
// what is stored.

namespace {

// The largest block the arena grows to, and the unit of the compaction threshold.
constexpr size_t kBlockBytes = 1u << 20;

// Which union member is live depends on kind: Text and Formula use offset with length, while
// Number and Boolean use number.
struct Cell {
    uint16_t col;
    CellKind kind;
    // 0 is what numberFormatIndex gives an empty code, and what every cell that is not a number
    // keeps.
    uint8_t format;  // a number's format, an index into the workbook's table
    uint32_t length; // text bytes
    union {
        double number;
        uint64_t offset; // the text's place in the arena
    };
};
static_assert(sizeof(Cell) == 16);
// Guarantees that every column below kMaxColumns fits in Cell::col.
static_assert(kMaxColumns - 1 <= UINT16_MAX);

// Rows are never left without cells: put always adds its cell to the row it creates, and clear
// drops rows it empties. usedArea relies on this.
struct Row {
    uint32_t index;
    std::vector<Cell> cells;
};

// These two kinds keep their characters in the arena rather than in Cell::number.
bool hasText(CellKind k) {
    return k == CellKind::Text || k == CellKind::Formula;
}

} // namespace

// Inserts a comma every three digits counting from the right, stopping before the front. For
// example, 1234567 gets commas at 4 and then 1, giving "1,234,567", and 123456 gives "123,456"
// with no leading comma.
std::string withGrouping(uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return s;
}

// The message for writes refused as Full, singular for one cell.
std::string fullNotice(uint64_t cells) {
    return withGrouping(cells) + (cells == 1 ? " value was" : " values were") +
           " not kept: a workbook here holds at most " + withGrouping(kMaxCells) + " cells and " +
           withGrouping(kMaxTextBytes / (1024 * 1024)) + " MiB of text.";
}

struct Worksheet::Storage {
    std::vector<Row> rows;
    // Text blocks grow from 64 KiB to 1 MiB, so that a small sheet stays
    // small; a cell's text never spans two blocks. A text's place is its
    // block in the upper and its position in the lower 32 bits.
    std::vector<std::unique_ptr<char[]>> blocks;
    // Capacity of the last block and the bytes used in it; only the last block is ever written to.
    size_t blockSize = 0;
    size_t blockFill = 0;
    // liveBytes counts text that current cells point at. deadBytes counts text that overwritten or
    // cleared cells left in the blocks, which is still taking space.
    uint64_t liveBytes = 0;
    uint64_t deadBytes = 0;

    // Splits the offset that store returned: the block index is in the upper 32 bits and the
    // position inside that block is in the lower 32 bits.
    std::string_view textOf(const Cell& c) const {
        return {blocks[c.offset >> 32].get() + (c.offset & 0xFFFFFFFFu), c.length};
    }

    // Opens a new block when there is none or the text does not fit. The new block is 64 KiB
    // doubled once per existing block, capped at kBlockBytes, and never smaller than the text. The
    // third block is 256 KiB, and a 3 MiB text gets a block of exactly 3 MiB. Whatever room the
    // old block had left is abandoned.
    uint64_t store(std::string_view s) {
        if (blocks.empty() || blockFill + s.size() > blockSize) {
            blockSize =
                std::max(s.size(), std::min<size_t>(kBlockBytes, (64u << 10) << blocks.size()));
            blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
            blockFill = 0;
        }
        const uint64_t place = (static_cast<uint64_t>(blocks.size() - 1) << 32) | blockFill;
        std::memcpy(blocks.back().get() + blockFill, s.data(), s.size());
        blockFill += s.size();
        liveBytes += s.size();
        return place;
    }

    // Only moves the bytes to the dead count; the arena keeps them until compactIfWasteful copies
    // the live text elsewhere.
    void release(const Cell& c) {
        if (hasText(c.kind)) {
            liveBytes -= c.length;
            deadBytes += c.length;
        }
    }

    // Copies the live text into fresh blocks once most of the arena is
    // text that overwritten cells left behind.
    void compactIfWasteful() {
        // Compacts only when at least four blocks' worth of bytes is dead and the dead bytes at
        // least equal the live ones. For example, 5 MiB dead with 3 MiB live compacts, but 5 MiB
        // dead with 6 MiB live does not.
        if (deadBytes < 4 * kBlockBytes || deadBytes < liveBytes)
            return;
        // The fresh Storage only collects blocks; assigning them below frees the old blocks, so
        // every offset is rewritten first. liveBytes stays as it is because the same text is still
        // held.
        Storage fresh;
        for (Row& r : rows)
            for (Cell& c : r.cells)
                if (hasText(c.kind))
                    c.offset = fresh.store(textOf(c));
        blocks = std::move(fresh.blocks);
        blockSize = fresh.blockSize;
        blockFill = fresh.blockFill;
        deadBytes = 0;
    }

    // Binary search over rows, which are sorted by index; returns nullptr when the row holds no
    // cells.
    Row* findRow(uint32_t index) {
        auto it = std::lower_bound(rows.begin(), rows.end(), index,
                                   [](const Row& r, uint32_t i) { return r.index < i; });
        return it != rows.end() && it->index == index ? &*it : nullptr;
    }

    // Shares the search with the non-const overload, which changes nothing.
    const Row* findRow(uint32_t index) const { return const_cast<Storage*>(this)->findRow(index); }

    // Appending past the last row is the common case and avoids the search. Otherwise the row is
    // found or inserted in order, and that insert can invalidate references to other rows.
    Row& rowFor(uint32_t index) {
        if (rows.empty() || rows.back().index < index) {
            rows.push_back({index, {}});
            return rows.back();
        }
        auto it = std::lower_bound(rows.begin(), rows.end(), index,
                                   [](const Row& r, uint32_t i) { return r.index < i; });
        if (it == rows.end() || it->index != index)
            it = rows.insert(it, Row{index, {}});
        return *it;
    }

    // Returns end at once when col lies past the last cell, so appending in column order costs no
    // search. The result is the insertion point, and callers must still compare its col.
    static std::vector<Cell>::iterator findCell(Row& r, uint32_t col) {
        if (r.cells.empty() || r.cells.back().col < col)
            return r.cells.end();
        return std::lower_bound(r.cells.begin(), r.cells.end(), col,
                                [](const Cell& c, uint32_t i) { return c.col < i; });
    }
};

// ---------------------------------------------------------------------------
// Worksheet

Worksheet::Worksheet(Workbook& book, uint32_t id, std::string name)
    : book_(&book), id_(id), name_(std::move(name)), cells_(std::make_unique<Storage>()) {}

// Defined here, where Storage is complete, as std::unique_ptr<Storage> needs.
Worksheet::~Worksheet() = default;

// The sheet's own name counts as free, so a change of case alone is accepted. old is copied before
// name_ changes because the map entry to erase and the defined names to rewrite are found by it.
bool Worksheet::rename(std::string_view given) {
    const std::string name = Workbook::takenSheetName(given);
    if (!Workbook::validSheetName(name) || !book_->sheetNameFree(name, this))
        return false;
    const std::string old = name_;
    book_->byFoldedName_.erase(text::foldCase(old));
    name_ = name;
    book_->byFoldedName_[text::foldCase(name_)] = this;
    // Names that refer to this sheet follow it, as in Excel.
    for (DefinedName& n : book_->names_) {
        // Only a formula such as "=Sheet1!A1:B2" can name the sheet. Text constants and names
        // whose reference is not a plain area are left as they are.
        if (n.refersTo.empty() || n.refersTo[0] != '=')
            continue;
        auto parts = splitSheet(std::string_view(n.refersTo).substr(1));
        if (!parts || !parts->sheet || !text::equalNoCase(*parts->sheet, old))
            continue;
        if (auto area = parseArea(parts->rest))
            n.refersTo = referenceFormula(name_, *area);
    }
    return true;
}

// Resolves an area ("A1:B2"), one prefixed with this sheet's name, or a defined name, into an area
// of this sheet. Anything that points at another sheet gives nullopt.
std::optional<Area> Worksheet::range(std::string_view text) const {
    auto parts = splitSheet(text);
    if (!parts || parts->rest.empty())
        return std::nullopt;
    if (parts->sheet && !text::equalNoCase(*parts->sheet, name_))
        return std::nullopt;
    if (auto area = parseArea(parts->rest))
        return area;
    const DefinedName* n = nullptr;
    // With a sheet prefix, only names scoped to this sheet count, and the last match wins. Without
    // one, findName prefers this sheet's name over a global one.
    if (parts->sheet) {
        for (const DefinedName& d : book_->names_)
            if (d.scopeSheetId == id_ && text::equalNoCase(d.name, parts->rest))
                n = &d;
    } else {
        n = book_->findName(parts->rest, this);
    }
    // At least one character must follow the "=".
    if (!n || n->refersTo.size() < 2 || n->refersTo[0] != '=')
        return std::nullopt;
    auto target = splitSheet(std::string_view(n->refersTo).substr(1));
    if (!target || (target->sheet && !text::equalNoCase(*target->sheet, name_)))
        return std::nullopt;
    return parseArea(target->rest);
}

// Returns the status unchanged so the set methods can pass on put's result. Only the first cut
// cell's name is kept, for the notice.
WriteStatus Worksheet::counted(CellRef cell, WriteStatus status) {
    switch (status) {
    case WriteStatus::Cut:
        if (cutCells_++ == 0)
            firstCut_ = cellName(cell);
        break;
    case WriteStatus::Refused:
        ++refusedCells_;
        break;
    case WriteStatus::Full:
        ++fullCells_;
        break;
    case WriteStatus::Written:
        break;
    }
    return status;
}

WriteStatus Worksheet::setEntry(CellRef cell, std::string_view utf8) {
    auto v = typeEntry(utf8);
    // An entry that typeEntry rejects leaves the cell as it was and counts as Refused.
    return counted(cell, v ? put(cell, *v) : WriteStatus::Refused);
}

WriteStatus Worksheet::setData(CellRef cell, std::string_view utf8) {
    return counted(cell, put(cell, typeData(utf8)));
}

WriteStatus Worksheet::setFormula(CellRef cell, std::string_view formula) {
    // Text without a leading "=" is typed like any other entry, not stored as a formula.
    return setEntry(cell, formula);
}

// Every check comes before the first change, so a Refused or Full write leaves the cell exactly as
// it was.
WriteStatus Worksheet::put(CellRef at, const CellValue& value) {
    if (at.row >= kMaxRows || at.col >= kMaxColumns)
        return WriteStatus::Refused;
    Storage& s = *cells_;
    if (value.kind == CellKind::Empty) {
        clear(Area::cell(at));
        return WriteStatus::Written;
    }
    std::string_view text = value.text;
    if (value.kind == CellKind::Formula && text::characterCount(text) >= kMaxFormulaCharacters)
        return WriteStatus::Refused; // with its "=", longer than a formula may be
    bool cut = false;
    // Only text is cut, and the write then reports Cut; an over-long formula is refused above
    // instead.
    if (value.kind == CellKind::Text && text::storedLength(text) > kMaxCellCharacters) {
        text = text::fitStoredLength(text, kMaxCellCharacters);
        cut = true;
    }
    Row* row = s.findRow(at.row);
    Cell* existing = nullptr;
    if (row) {
        auto it = Storage::findCell(*row, at.col);
        if (it != row->cells.end() && it->col == at.col)
            existing = &*it;
    }
    // Numbers and booleans add no text bytes.
    const uint64_t growth = hasText(value.kind) ? text.size() : 0;
    // Overwriting an existing cell never hits the cell limit; only a new cell does. The text limit
    // is checked against the bytes held plus the new text.
    if ((!existing && book_->cellsHeld_ >= kMaxCells) ||
        book_->textBytesHeld_ + growth > kMaxTextBytes)
        return WriteStatus::Full;
    if (!existing) {
        Row& r = s.rowFor(at.row);
        // findCell gives the position that keeps the row's columns sorted.
        auto it = r.cells.insert(Storage::findCell(r, at.col), Cell{});
        existing = &*it;
        existing->col = static_cast<uint16_t>(at.col);
        ++cellCount_;
        ++book_->cellsHeld_;
    } else {
        // The old text leaves the workbook's count and the arena's live count before the new value
        // is stored.
        if (hasText(existing->kind))
            book_->textBytesHeld_ -= existing->length;
        s.release(*existing);
    }
    existing->kind = value.kind;
    // A number's format code is looked up in the workbook's table, or added to it; every other
    // kind gets 0.
    existing->format = value.kind == CellKind::Number ? book_->numberFormatIndex(value.format) : 0;
    existing->length = 0;
    if (hasText(value.kind)) {
        existing->offset = s.store(text);
        existing->length = static_cast<uint32_t>(text.size());
        book_->textBytesHeld_ += text.size();
    } else {
        // Writing number overwrites the offset in the union.
        existing->number = value.number;
    }
    // Runs after the new text is stored, so a compaction moves that text too.
    s.compactIfWasteful();
    return cut ? WriteStatus::Cut : WriteStatus::Written;
}

// For each stored row between firstRow and lastRow, removes the cells from firstCol to lastCol and
// lowers both cell counts. Rows it empties are dropped afterwards.
void Worksheet::clear(const Area& area) {
    Storage& s = *cells_;
    auto first = std::lower_bound(s.rows.begin(), s.rows.end(), area.firstRow,
                                  [](const Row& r, uint32_t i) { return r.index < i; });
    for (auto it = first; it != s.rows.end() && it->index <= area.lastRow; ++it) {
        auto& cells = it->cells;
        auto from = std::lower_bound(cells.begin(), cells.end(), area.firstCol,
                                     [](const Cell& c, uint32_t i) { return c.col < i; });
        auto to = std::upper_bound(from, cells.end(), area.lastCol,
                                   [](uint32_t i, const Cell& c) { return i < c.col; });
        for (auto c = from; c != to; ++c) {
            if (hasText(c->kind))
                book_->textBytesHeld_ -= c->length;
            s.release(*c);
            --cellCount_;
            --book_->cellsHeld_;
        }
        cells.erase(from, to);
    }
    // Only rows from first onward can have been emptied; rows before it are untouched.
    s.rows.erase(std::remove_if(first, s.rows.end(), [](const Row& r) { return r.cells.empty(); }),
                 s.rows.end());
    s.compactIfWasteful();
}

CellValue Worksheet::cell(CellRef at) const {
    const Storage& s = *cells_;
    const Row* row = s.findRow(at.row);
    if (!row)
        return CellValue::empty();
    auto it = std::lower_bound(row->cells.begin(), row->cells.end(), at.col,
                               [](const Cell& c, uint32_t i) { return c.col < i; });
    if (it == row->cells.end() || it->col != at.col)
        return CellValue::empty();
    // Text is copied out of the arena. Every kind reads its format from the table, and kinds other
    // than Number get entry 0.
    CellValue v;
    v.kind = it->kind;
    if (hasText(it->kind))
        v.text = std::string(s.textOf(*it));
    else
        v.number = it->number;
    v.format = book_->numberFormats_[it->format];
    return v;
}

// Rows are sorted, so the first and last rows come from the ends. Columns come from each row's
// first and last cell, which are its smallest and largest because cells are sorted. An empty sheet
// gives nullopt.
std::optional<Area> Worksheet::usedArea() const {
    const Storage& s = *cells_;
    if (s.rows.empty())
        return std::nullopt;
    Area a{s.rows.front().index, kMaxColumns, s.rows.back().index, 0};
    for (const Row& r : s.rows) {
        a.firstCol = std::min<uint32_t>(a.firstCol, r.cells.front().col);
        a.lastCol = std::max<uint32_t>(a.lastCol, r.cells.back().col);
    }
    return a;
}

// Visits cells in row order, then column order. The text view points into the arena, whose blocks
// a later put or clear may replace through compaction.
void Worksheet::forEachCell(const std::function<void(CellRef, const CellView&)>& f) const {
    const Storage& s = *cells_;
    for (const Row& r : s.rows)
        for (const Cell& c : r.cells)
            f({r.index, c.col}, CellView{c.kind, hasText(c.kind) ? 0.0 : c.number,
                                         hasText(c.kind) ? s.textOf(c) : std::string_view{},
                                         book_->numberFormats_[c.format]});
}

namespace {

// Binary search over a vector of key/value pairs sorted by key.
std::optional<double> lookUp(const std::vector<std::pair<uint32_t, double>>& v, uint32_t key) {
    auto it = std::lower_bound(v.begin(), v.end(), key,
                               [](const auto& p, uint32_t k) { return p.first < k; });
    if (it == v.end() || it->first != key)
        return std::nullopt;
    return it->second;
}

// nullopt removes the key; any other value updates the key or inserts it in order.
void setIn(std::vector<std::pair<uint32_t, double>>& v, uint32_t key, std::optional<double> value) {
    auto it = std::lower_bound(v.begin(), v.end(), key,
                               [](const auto& p, uint32_t k) { return p.first < k; });
    const bool found = it != v.end() && it->first == key;
    if (!value) {
        if (found)
            v.erase(it);
    } else if (found) {
        it->second = *value;
    } else {
        v.insert(it, {key, *value});
    }
}

// Pixels a character takes in the default font (Calibri 11 at 96 dpi), by
// rough classes: enough to size a column the way AutoFit does.
int characterPixels(unsigned char c) {
    // Narrow punctuation and the space take 3 pixels.
    if (c == ' ' || std::strchr("il.,:;'|!", c))
        return 3;
    if (std::strchr("fjtI()[]{}/\\-\"`r", c))
        return 4;
    if (std::strchr("mwMW@%", c))
        return 11;
    // Checked after the lists above, so I, M and W keep their own widths.
    if (c >= 'A' && c <= 'Z')
        return 8;
    return 7;
}

// Pixels of the widest line of a text.
int textPixels(std::string_view s) {
    // Adds the widths of each line, where newlines start a new line. UTF-8 continuation bytes are
    // skipped so that a multibyte character counts once, as 7 pixels. For example, "ab\nMMM" gives
    // lines of 14 and 33 pixels, so 33.
    int widest = 0, line = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if ((c & 0xC0) != 0x80) { // one width per character
            line += c < 0x80 ? characterPixels(c) : 7;
        }
    }
    return std::max(widest, line);
}

// Pixels of a number as the General format shows it (at most 11
// characters); with a format of its own, roughly as long as the format's
// code with room for two-digit days and months, or the amount grouped.
int numberPixels(double n, std::string_view format) {
    char buf[64];
    // to_chars without a format gives the shortest form that reads back as the same double. If it
    // fails, 11 characters are assumed.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    const size_t len = ec == std::errc() ? static_cast<size_t>(end - buf) : 11;
    const int general = static_cast<int>(std::min<size_t>(len, 11)) * 7;
    if (format.empty())
        return general;
    // For example, 1234.5 with "0.00%" gives max(6 * 7 + 28, (5 + 3) * 7), which is 70 pixels.
    return std::max(general + 4 * 7, static_cast<int>(format.size() + 3) * 7);
}

} // namespace

std::optional<double> Worksheet::columnWidth(uint32_t col) const {
    return lookUp(widths_, col);
}

void Worksheet::setColumnWidth(uint32_t col, std::optional<double> width) {
    // Columns outside the sheet are ignored. A width is clamped to 0 to kMaxColumnWidth, and
    // nullopt removes the override.
    if (col >= kMaxColumns)
        return;
    if (width)
        width = std::clamp(*width, 0.0, kMaxColumnWidth);
    setIn(widths_, col, width);
}

std::optional<double> Worksheet::rowHeight(uint32_t row) const {
    return lookUp(heights_, row);
}

void Worksheet::setRowHeight(uint32_t row, std::optional<double> height) {
    // The same rules as setColumnWidth, for rows and kMaxRowHeight.
    if (row >= kMaxRows)
        return;
    if (height)
        height = std::clamp(*height, 0.0, kMaxRowHeight);
    setIn(heights_, row, height);
}

// widest holds -1 for each column with no text, number or boolean in the area; such columns keep
// their width. Formulas and empty cells also give -1.
void Worksheet::autoFitColumns(const Area& area) {
    std::vector<int> widest(area.columns(), -1);
    forEachCell([&](CellRef at, const CellView& c) {
        if (!area.contains(at))
            return;
        int px = -1;
        if (c.kind == CellKind::Text)
            px = textPixels(c.text);
        else if (c.kind == CellKind::Number)
            px = numberPixels(c.number, c.format);
        else if (c.kind == CellKind::Boolean)
            px = c.number != 0 ? 4 * 8 : 5 * 8;
        int& w = widest[at.col - area.firstCol];
        w = std::max(w, px);
    });
    for (uint32_t i = 0; i < widest.size(); ++i) {
        if (widest[i] < 0)
            continue;
        // A width in characters of 7 pixels, with a little room to spare.
        setColumnWidth(area.firstCol + i, std::ceil(widest[i] + 2.0) / 7.0);
    }
}

// forEachCell goes row by row, so a row's height is set when the next row in the area begins, and
// once more after the last one. Rows in the area with no cells are untouched.
void Worksheet::autoFitRows(const Area& area) {
    uint32_t row = UINT32_MAX;
    size_t lines = 1;
    auto finish = [&] {
        if (row == UINT32_MAX)
            return;
        // Rows whose texts are all single lines lose their height override. A row with a
        // three-line text gets three times kDefaultRowHeight.
        setRowHeight(
            row, lines > 1 ? std::optional<double>(kDefaultRowHeight * static_cast<double>(lines))
                           : std::nullopt);
    };
    forEachCell([&](CellRef at, const CellView& c) {
        if (!area.contains(at))
            return;
        if (at.row != row) {
            finish();
            row = at.row;
            lines = 1;
        }
        if (c.kind == CellKind::Text)
            lines = std::max<size_t>(lines, 1 + std::count(c.text.begin(), c.text.end(), '\n'));
    });
    finish();
}

// Builds up to three messages, one for cut cells, one for refused cells and one for full cells. It
// then resets the tallies so each fault is reported once.
Notices Worksheet::takeNotices() {
    Notices out;
    if (cutCells_ > 0)
        out.push_back(
            (cutCells_ == 1 ? std::string("A cell") : withGrouping(cutCells_) + " cells") +
            " of sheet \"" + name_ + "\" held more than the " + withGrouping(kMaxCellCharacters) +
            " characters a cell can hold; the first " + withGrouping(kMaxCellCharacters) +
            " were kept (first: " + firstCut_ + ").");
    if (refusedCells_ > 0)
        out.push_back(withGrouping(refusedCells_) + (refusedCells_ == 1 ? " entry" : " entries") +
                      " for sheet \"" + name_ +
                      "\" could not be taken (a formula in error, or a cell outside the sheet).");
    if (fullCells_ > 0)
        out.push_back(fullNotice(fullCells_));
    cutCells_ = 0;
    refusedCells_ = 0;
    fullCells_ = 0;
    firstCut_.clear();
    return out;
}

// ---------------------------------------------------------------------------
// Workbook

Workbook::Workbook() = default;
// Defined here, where the member types are complete.
Workbook::~Workbook() = default;

// Adds three worksheets named by nextSheetName and makes the first tab active.
std::unique_ptr<Workbook> Workbook::createNew() {
    std::unique_ptr<Workbook> b(new Workbook());
    for (int i = 0; i < 3; ++i)
        b->insertSheet(b->tabs_.size(), b->nextSheetName());
    b->activeTab_ = 0;
    return b;
}

// The name is taken as given; callers choose a free, valid one and keep the sheet limit. sheets_
// holds worksheets in tab order without charts.
Worksheet& Workbook::insertSheet(size_t tabIndex, std::string name) {
    std::unique_ptr<Worksheet> s(new Worksheet(*this, nextSheetId_++, std::move(name)));
    byFoldedName_[text::foldCase(s->name())] = s.get();
    // Its place among the worksheets: after those on the tabs before it.
    const auto before =
        std::count_if(tabs_.begin(), tabs_.begin() + static_cast<std::ptrdiff_t>(tabIndex),
                      [](const Tab& t) { return t.sheet != nullptr; });
    auto it = sheets_.insert(sheets_.begin() + before, std::move(s));
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(tabIndex), Tab{it->get(), nullptr});
    if (tabIndex <= activeTab_ && tabs_.size() > 1)
        ++activeTab_; // the active tab keeps being the same sheet
    return **it;
}

// The counter only rises, and names that a sheet or chart already holds are skipped. After Sheet1
// to Sheet3, with "Sheet4" taken, the next name is Sheet5.
std::string Workbook::nextSheetName() {
    for (;;) {
        std::string n = "Sheet" + std::to_string(++sheetCounter_);
        if (sheetNameFree(n, nullptr))
            return n;
    }
}

// except lets a sheet keep its own name. A name is taken when a chart holds it as well.
bool Workbook::sheetNameFree(std::string_view name, const Worksheet* except) const {
    const Worksheet* holder = findSheet(name);
    return (!holder || holder == except) && !findChart(name);
}

// The limit counts worksheets and charts together. charts_ is kept in tab order among charts, the
// way sheets_ is.
ChartSheet* Workbook::addChart() {
    if (sheets_.size() + charts_.size() >= kMaxSheets)
        return nullptr;
    std::string n;
    do
        n = "Chart" + std::to_string(++chartCounter_);
    while (!sheetNameFree(n, nullptr));
    // Before the active sheet, as Sheets.Add does, and made active.
    const size_t at = activeTab_;
    const auto before =
        std::count_if(tabs_.begin(), tabs_.begin() + static_cast<std::ptrdiff_t>(at),
                      [](const Tab& t) { return t.chart != nullptr; });
    auto it = charts_.insert(charts_.begin() + before, std::make_unique<ChartSheet>());
    (*it)->name = std::move(n);
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), Tab{nullptr, it->get()});
    // The new chart sits at the active tab's old position, so this makes it the active tab.
    activeTab_ = at;
    return it->get();
}

PivotTable& Workbook::addPivot(std::string_view given, const Worksheet& sheet, PivotCache cache) {
    // A table's name is kept in the package as it is: at most 255
    // characters and no control characters.
    const std::string name = takenSheetName(given);
    // Control characters are removed first. An empty or over-long name is replaced by the next
    // PivotTableN, and names are not checked against each other.
    const bool usable = !name.empty() && text::characterCount(name) <= 255;
    std::string n = usable ? name : "PivotTable" + std::to_string(++pivotCounter_);
    pivots_.push_back(std::make_unique<PivotTable>(std::move(n), sheet.id(), std::move(cache)));
    return *pivots_.back();
}

// Linear search, comparing without regard to case, after control characters are removed.
ChartSheet* Workbook::findChart(std::string_view given) const {
    const std::string name = takenSheetName(given);
    for (const auto& c : charts_)
        if (text::equalNoCase(c->name, name))
            return c.get();
    return nullptr;
}

bool Workbook::renameChart(ChartSheet& chart, std::string_view given) {
    const std::string name = takenSheetName(given);
    const ChartSheet* holder = findChart(name);
    // Fails for an invalid name, one a worksheet holds, or one held by another chart. The chart's
    // own name is allowed.
    if (!validSheetName(name) || findSheet(name) || (holder && holder != &chart))
        return false;
    chart.name = name;
    return true;
}

// Equal codes share one index. Once the table holds more than kMaxNumberFormats entries, a new
// code gets 0 and its number shows in General.
uint8_t Workbook::numberFormatIndex(std::string_view code) {
    if (code.empty())
        return 0;
    for (size_t i = 1; i < numberFormats_.size(); ++i)
        if (numberFormats_[i] == code)
            return static_cast<uint8_t>(i);
    if (numberFormats_.size() > kMaxNumberFormats)
        return 0;
    numberFormats_.emplace_back(code);
    return static_cast<uint8_t>(numberFormats_.size() - 1);
}

Worksheet* Workbook::findSheet(std::string_view name) const {
    // The map is keyed by the folded name, so a lookup ignores case and control characters.
    auto it = byFoldedName_.find(text::foldCase(takenSheetName(name)));
    return it == byFoldedName_.end() ? nullptr : it->second;
}

Worksheet* Workbook::sheetById(uint32_t id) const {
    for (const auto& s : sheets_)
        if (s->id() == id)
            return s.get();
    return nullptr;
}

// Returns sheets_.size() for a sheet that is not in this workbook; addName tests for this.
size_t Workbook::indexOf(const Worksheet& sheet) const {
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].get() == &sheet)
            return i;
    return sheets_.size();
}

// Like addChart, inserts before the active tab and makes the new sheet active.
Worksheet* Workbook::addSheet() {
    if (sheets_.size() + charts_.size() >= kMaxSheets)
        return nullptr;
    const size_t at = tabs_.empty() ? 0 : activeTab_;
    Worksheet& s = insertSheet(at, nextSheetName());
    activeTab_ = at;
    return &s;
}

// Only worksheet tabs are matched. For a sheet not on any tab, the active tab stays as it was.
void Workbook::activate(const Worksheet& sheet) {
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].sheet == &sheet)
            activeTab_ = i;
}

namespace {

// Bytes below 0x20 only: DEL and UTF-8 sequences are not treated as control characters.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20;
}

} // namespace

bool Workbook::validSheetName(std::string_view name) {
    return sheetNameFault(name).empty();
}

// Gives the first fault found as a phrase to put after "because", or an empty string for a valid
// name. The order of the checks decides which fault is reported.
std::string Workbook::sheetNameFault(std::string_view name) {
    if (name.empty())
        return "it is empty";
    if (text::characterCount(name) > kMaxSheetNameCharacters)
        return "it is longer than " + std::to_string(kMaxSheetNameCharacters) + " characters";
    if (std::any_of(name.begin(), name.end(), isControl))
        return "it holds control characters";
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return "it holds one of the characters [ ] : * ? / \\";
    if (name.front() == '\'' || name.back() == '\'')
        return "it starts or ends with an apostrophe";
    if (text::equalNoCase(name, "History"))
        return "spreadsheet programs keep it for themselves";
    return {};
}

// Every lookup and check goes through this, so "Sheet\t1" and "Sheet1" name the same sheet.
std::string Workbook::takenSheetName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (!isControl(c))
            out += c;
    return out;
}

// Bytes of 0x80 and above count as letters, so UTF-8 names pass. Later characters may also be
// digits, "_", ".", "\" or "?". A name that reads as a cell reference, such as "A1", is rejected.
bool Workbook::validName(std::string_view name) {
    if (name.empty() || text::characterCount(name) > kMaxDefinedNameCharacters)
        return false;
    auto isLetter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    };
    const auto first = static_cast<unsigned char>(name[0]);
    if (!isLetter(first) && first != '_' && first != '\\')
        return false;
    for (char ch : name.substr(1)) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isLetter(c) && !(c >= '0' && c <= '9') && !std::strchr("_.\\?", c))
            return false;
    }
    return !readsAsCellReference(name);
}

bool Workbook::addName(std::string_view name, std::string_view refersTo, const Worksheet* scope) {
    if (!validName(name) || refersTo.empty())
        return false;
    // A text constant goes into the file as it is, where control
    // characters cannot stand.
    if (refersTo[0] != '=' && std::any_of(refersTo.begin(), refersTo.end(), isControl))
        return false;
    if (refersTo[0] == '=' && !checkFormula(refersTo))
        return false;
    // A scope must be a worksheet of this workbook; scope id 0 means global.
    if (scope && indexOf(*scope) >= sheets_.size())
        return false;
    const uint32_t scopeId = scope ? scope->id() : 0;
    // Redefining a name in the same scope replaces what it refers to, even when the name limit has
    // been reached.
    for (DefinedName& n : names_) {
        if (n.scopeSheetId == scopeId && text::equalNoCase(n.name, name)) {
            n.refersTo = std::string(refersTo);
            return true;
        }
    }
    if (names_.size() >= kMaxNames)
        return false;
    names_.push_back({std::string(name), std::string(refersTo), scopeId});
    return true;
}

// A name scoped to from is returned at once; otherwise the last global name that matches is
// returned.
const DefinedName* Workbook::findName(std::string_view name, const Worksheet* from) const {
    const DefinedName* global = nullptr;
    for (const DefinedName& n : names_) {
        if (!text::equalNoCase(n.name, name))
            continue;
        if (from && n.scopeSheetId == from->id())
            return &n;
        if (n.scopeSheetId == 0)
            global = &n;
    }
    return global;
}

// Gathers each worksheet's notices in sheet order, which also resets every sheet's tallies.
Notices Workbook::takeNotices() {
    Notices out;
    for (auto& s : sheets_)
        for (auto& n : s->takeNotices())
            out.push_back(std::move(n));
    return out;
}

} // namespace zel::workbook
