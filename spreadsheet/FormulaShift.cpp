/*
 * Walks a formula once. Quoted text is copied whole. At each position that is not inside a word,
 * it tries to read an A1 reference. A reference the workbook's parser accepts is written back
 * moved; everything else is copied one character at a time.
 */
#include "spreadsheet/FormulaShift.h"

#include "platform/workbook/References.h"
#include "platform/workbook/SheetLimits.h"

#include <cctype>

namespace zel::sheet {

namespace {

bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Characters that make a run of letters and digits part of a longer word
// (a function or defined name) rather than a reference.
bool isWordChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\';
}

} // namespace

std::string shiftFormula(std::string_view f, int64_t rows, int64_t cols) {
    using zel::workbook::kMaxColumns;
    using zel::workbook::kMaxRows;
    std::string out;
    out.reserve(f.size());
    size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            // Text and quoted sheet names are copied as they are.
            const size_t end = f.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? f.size() : end + 1;
            out.append(f.substr(i, stop - i));
            i = stop;
            continue;
        }
        // A reference cannot start in the middle of a word, so "X1A1" is copied unchanged.
        if (i > 0 && isWordChar(f[i - 1])) {
            out += c;
            ++i;
            continue;
        }
        // [$]letters[$]digits, not followed by a word character or "(".
        size_t j = i;
        const bool colAbs = j < f.size() && f[j] == '$';
        j += colAbs;
        const size_t letters = j;
        // At most three letters and seven digits are taken. For "ABCD1" the letters stop at "D"
        // and no digits follow, so it is copied.
        while (j < f.size() && isLetter(f[j]) && j - letters < 3)
            ++j;
        const size_t lettersEnd = j;
        const bool rowAbs = j < f.size() && f[j] == '$';
        j += rowAbs;
        const size_t digits = j;
        while (j < f.size() && isDigit(f[j]) && j - digits < 7)
            ++j;
        // A following "(" marks a function and a following "!" marks a sheet name, so neither one
        // counts as a reference.
        const bool shape = lettersEnd > letters && j > digits &&
                           (j == f.size() || (!isWordChar(f[j]) && f[j] != '(' && f[j] != '!'));
        std::optional<zel::workbook::Area> at;
        if (shape)
            at = zel::workbook::parseArea(std::string(f.substr(letters, lettersEnd - letters)) +
                                          std::string(f.substr(digits, j - digits)));
        if (!at) {
            out += c;
            ++i;
            continue;
        }
        // "$B2" moved by rows 1 and cols 5 keeps column B and becomes "$B3", because only the
        // relative part moves.
        const int64_t row = static_cast<int64_t>(at->firstRow) + (rowAbs ? 0 : rows);
        const int64_t col = static_cast<int64_t>(at->firstCol) + (colAbs ? 0 : cols);
        // Off the sheet, the whole reference becomes "#REF!", "$" signs included; "A1" moved by
        // rows -1 gives "#REF!".
        if (row < 0 || col < 0 || row >= kMaxRows || col >= kMaxColumns) {
            out += "#REF!";
        } else {
            out += colAbs ? "$" : "";
            out += zel::workbook::columnName(static_cast<uint32_t>(col));
            out += rowAbs ? "$" : "";
            out += std::to_string(row + 1);
        }
        // Resume after the reference, so its letters and digits are not read again.
        i = j;
    }
    return out;
}

} // namespace zel::sheet
