/*
 * Parses and prints A1-style references. readColumn and readRow each consume one "$"-prefixed part
 * at a cursor, readPart combines them into a cell, column or row, and parseArea joins two parts at
 * a colon into a normalised Area. The printing side runs columnName, cellName and areaName up to
 * referenceFormula, with quoteSheetName deciding whether a sheet needs apostrophes.
 * readsAsCellReference serves quoteSheetName and defined-name checks, and splitSheet separates a
 * sheet prefix before parsing.
 */
#include "platform/workbook/References.h"

#include "platform/workbook/SheetLimits.h"

#include <cctype>

namespace zel::workbook {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads an optional "$" and column letters at `i`; the column or nothing.
std::optional<uint32_t> readColumn(std::string_view s, size_t& i) {
    if (i < s.size() && s[i] == '$')
        ++i;
    const size_t start = i;
    uint64_t col = 0;
    // At most four letters are taken. A fifth letter fails the check below, so "ABCDE" is refused
    // instead of read as "ABCD".
    while (i < s.size() && isLetter(s[i]) && i - start < 4) {
        // Bijective base 26: "AB" gives 1*26 + 2 = 28, returned as column 27.
        col = col * 26 +
              static_cast<uint64_t>(std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
        ++i;
    }
    if (i == start || col > kMaxColumns || (i < s.size() && isLetter(s[i])))
        return std::nullopt;
    return static_cast<uint32_t>(col - 1);
}

// Reads an optional "$" and a row number at `i`; the row or nothing. A
// leading zero is refused, as Excel refuses "A01".
std::optional<uint32_t> readRow(std::string_view s, size_t& i) {
    if (i < s.size() && s[i] == '$')
        ++i;
    const size_t start = i;
    uint64_t row = 0;
    // Eight digits at most; a ninth makes the trailing-digit check fail. The accumulator is
    // 64-bit, so eight digits cannot overflow before the kMaxRows check.
    while (i < s.size() && isDigit(s[i]) && i - start < 8) {
        row = row * 10 + static_cast<uint64_t>(s[i] - '0');
        ++i;
    }
    // s[start] is only read when at least one digit was consumed. The zero test also refuses row
    // "0". "12" becomes row 11.
    if (i == start || s[start] == '0' || row > kMaxRows || (i < s.size() && isDigit(s[i])))
        return std::nullopt;
    return static_cast<uint32_t>(row - 1);
}

enum class PartKind { Cell, Column, Row };

struct Part {
    PartKind kind;
    uint32_t row = 0;
    uint32_t col = 0;
};

// One side of a reference: a cell, a column or a row, and nothing else.
std::optional<Part> readPart(std::string_view s) {
    size_t i = 0;
    // The character after an optional "$" decides the kind: a letter starts a column or cell,
    // anything else a row. So "$A" is a column, "$3" is a row, and a lone "$" fails in readRow.
    const size_t afterDollar = (!s.empty() && s[0] == '$') ? 1 : 0;
    if (afterDollar < s.size() && isLetter(s[afterDollar])) {
        auto col = readColumn(s, i);
        if (!col)
            return std::nullopt;
        // Letters with nothing after them form a whole-column part, such as "C" in "A:C".
        if (i == s.size())
            return Part{PartKind::Column, 0, *col};
        auto row = readRow(s, i);
        if (!row || i != s.size())
            return std::nullopt;
        return Part{PartKind::Cell, *row, *col};
    }
    auto row = readRow(s, i);
    if (!row || i != s.size())
        return std::nullopt;
    return Part{PartKind::Row, *row, 0};
}

// An apostrophe-quoted sheet name at the start of `s` up to its closing
// apostrophe; `end` is set past it.
std::optional<std::string> readQuotedSheet(std::string_view s, size_t& end) {
    std::string name;
    // Starts at 1 because s[0] is the opening apostrophe. "'It''s'!A1" gives "It's" with end at 7,
    // the "!".
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] != '\'') {
            name += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\'') {
            name += '\'';
            ++i;
            continue;
        }
        end = i + 1;
        return name;
    }
    // No closing apostrophe was found.
    return std::nullopt;
}

} // namespace

std::string columnName(uint32_t col) {
    std::string s;
    // 64-bit so col + 1 cannot wrap. Column 27 gives n = 28, which yields "B" and then "A", making
    // "AB".
    uint64_t n = static_cast<uint64_t>(col) + 1;
    while (n > 0) {
        const auto r = static_cast<char>((n - 1) % 26);
        s.insert(s.begin(), static_cast<char>('A' + r));
        n = (n - 1) / 26;
    }
    return s;
}

std::string cellName(CellRef cell, bool absolute) {
    const char* d = absolute ? "$" : "";
    // Widened before adding 1 so the largest row prints without wrapping.
    return d + columnName(cell.col) + d + std::to_string(static_cast<uint64_t>(cell.row) + 1);
}

std::string areaName(const Area& area, bool absolute) {
    if (area.firstRow == area.lastRow && area.firstCol == area.lastCol)
        return cellName(area.topLeft(), absolute);
    // Whole-column and whole-row areas also print as cell corners, e.g. "$A$1:$C$…", not as "A:C".
    return cellName(area.topLeft(), absolute) + ":" +
           cellName({area.lastRow, area.lastCol}, absolute);
}

std::optional<Area> parseArea(std::string_view text) {
    const size_t colon = text.find(':');
    // With no colon, substr(0, npos) is the whole text. With a second colon, the right side fails
    // in readPart.
    auto first = readPart(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos) {
        // A lone column or row ("A", "2") is not an area.
        if (first->kind != PartKind::Cell)
            return std::nullopt;
        return Area::cell({first->row, first->col});
    }
    auto second = readPart(text.substr(colon + 1));
    if (!second || second->kind != first->kind)
        return std::nullopt;
    Area a;
    switch (first->kind) {
    case PartKind::Cell:
        a = {first->row, first->col, second->row, second->col};
        break;
    case PartKind::Column:
        a = {0, first->col, kMaxRows - 1, second->col};
        break;
    case PartKind::Row:
        a = {first->row, 0, second->row, kMaxColumns - 1};
        break;
    }
    // Reversed corners are normalised: "C4:A1" gives the same Area as "A1:C4".
    if (a.firstRow > a.lastRow)
        std::swap(a.firstRow, a.lastRow);
    if (a.firstCol > a.lastCol)
        std::swap(a.firstCol, a.lastCol);
    return a;
}

std::optional<SheetPart> splitSheet(std::string_view text) {
    if (!text.empty() && text[0] == '\'') {
        size_t end = 0;
        auto sheet = readQuotedSheet(text, end);
        // The quoted name must be non-empty and directly followed by "!". "'Q1'A1" gives nothing.
        if (!sheet || end >= text.size() || text[end] != '!' || sheet->empty())
            return std::nullopt;
        return SheetPart{std::move(*sheet), text.substr(end + 1)};
    }
    // The last "!" splits, so "a!b!C1" has the sheet "a!b". "Sheet1!" gives an empty rest.
    const size_t bang = text.rfind('!');
    if (bang == std::string_view::npos)
        return SheetPart{std::nullopt, text};
    if (bang == 0)
        return std::nullopt;
    return SheetPart{std::string(text.substr(0, bang)), text.substr(bang + 1)};
}

bool readsAsCellReference(std::string_view text) {
    // A colon-free parse is a single cell. Range text like "A1:B2" falls through to the R1C1
    // check, which refuses it.
    if (parseArea(text) && text.find(':') == std::string_view::npos)
        return true;
    // R1C1 forms: R, C, Rn, Cn, RnCn, RCn, RnC, RC (any case).
    size_t i = 0;
    auto digits = [&] {
        const size_t s = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - s;
    };
    bool any = false;
    if (i < text.size() && (text[i] == 'R' || text[i] == 'r')) {
        ++i;
        digits();
        any = true;
    }
    if (i < text.size() && (text[i] == 'C' || text[i] == 'c')) {
        ++i;
        digits();
        any = true;
    }
    // At least one of R or C, both in that order, with the whole text consumed. "RC" and "R2"
    // pass, while "CR" and "" fail.
    return any && i == text.size();
}

std::string quoteSheetName(std::string_view sheet) {
    // Letters are ASCII only, so any other byte, a space, or an empty name forces quotes. An empty
    // name gives "''".
    bool plain = !sheet.empty() && (isLetter(sheet[0]) || sheet[0] == '_');
    for (char c : sheet)
        plain = plain && (isLetter(c) || isDigit(c) || c == '_' || c == '.');
    // "Sheet1" stays bare, but "A1" or "RC" become "'A1'" and "'RC'".
    if (plain && !readsAsCellReference(sheet))
        return std::string(sheet);
    std::string out = "'";
    for (char c : sheet) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string referenceFormula(std::string_view sheet, const Area& area) {
    // Sheet "Q1 Sales" with A1:B4 gives "='Q1 Sales'!$A$1:$B$4".
    return "=" + quoteSheetName(sheet) + "!" + areaName(area, true);
}

} // namespace zel::workbook
