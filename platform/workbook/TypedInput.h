// What a text becomes in a cell. Two ways in:
//
// - entry: text given as a cell's value by a workbook definition, as if
//   typed into the cell (Range.Value := text): "=..." is a formula, a
//   leading apostrophe keeps the rest as text;
// - data: fields of captures, imported text and merge blocks: never a
//   formula, and an apostrophe is just a character.
//
// Both turn numbers and TRUE/FALSE into values: a number is an optional
// sign, digits with optional thousands commas (groups of three) and an
// optional "." with decimals, with spaces around it allowed. Dates, times,
// percentages, currency and exponents stay text, as do numbers that do not
// fit a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::workbook {

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Formula };

// A cell's content. A formula's text is kept without its "=".
struct CellValue {
    CellKind kind = CellKind::Empty;
    double number = 0; // Number; Boolean as 0 or 1
    std::string text;  // Text, or the formula

    static CellValue empty() { return {}; }
    static CellValue ofNumber(double n) { return {CellKind::Number, n, {}}; }
    static CellValue ofText(std::string t) { return {CellKind::Text, 0, std::move(t)}; }
    static CellValue ofBoolean(bool b) { return {CellKind::Boolean, b ? 1.0 : 0.0, {}}; }
    static CellValue ofFormula(std::string f) { return {CellKind::Formula, 0, std::move(f)}; }
    bool operator==(const CellValue&) const = default;
};

// The number the text reads as, when it reads as one.
std::optional<double> readNumber(std::string_view text);

// TRUE or FALSE in any case, spaces around allowed.
std::optional<bool> readBoolean(std::string_view text);

// Typed data: empty, a number, a boolean or text; never a formula.
CellValue typeData(std::string_view utf8);

// Typed entry. A text starting with "=" is a formula when it is one Excel
// would take (see checkFormula); otherwise nothing, and the cell is to stay
// as it was, as Excel refuses such an entry.
std::optional<CellValue> typeEntry(std::string_view utf8);

// Whether a formula (with its "=") is one to accept: something after the
// "=", at most 8,192 characters, quotes closed, parentheses balanced
// outside quotes, and no control characters but line feeds. Excel checks
// far more; these are the faults that would make a saved file unreadable
// rather than just show an error value.
bool checkFormula(std::string_view formula);

} // namespace zel::workbook
