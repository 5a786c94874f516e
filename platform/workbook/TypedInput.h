// What a text becomes in a cell. Two ways in:
//
// - entry: text given as a cell's value by a workbook definition, as if
//   typed into the cell (Range.Value := text): "=..." is a formula, a
//   leading apostrophe keeps the rest as text;
// - data: fields of captures, imported text and merge blocks: never a
//   formula, and an apostrophe is just a character.
//
// Both read what a spreadsheet program reads as a value when it is typed,
// with spaces around allowed:
//
// - a number: an optional sign, digits with optional thousands separators
//   (groups of three) and an optional decimal separator with decimals
//   ("007" is 7), the separators as the locale writes numbers: "1,234.5"
//   in the C locale, "1.234,5" under a German one;
// - a number with an exponent ("1E3", "-1.5e-3"), shown in scientific
//   format;
// - a percentage ("50%"): the number / 100 in a percent format;
// - an amount of currency, "$" or the locale's own symbol where the locale
//   writes it ("$5.00", "-$5", "$-5", or "5 €" under a locale that puts
//   it after), in a currency format;
// - a number or an amount in brackets, "(5)", as its negative;
// - a date with a year: day, month and year in the locale's order
//   separated by "/" (or the locale's own separator), ISO "2004-12-31", or
//   with the month's name, English or the locale's, in any case
//   ("31-Dec-2004", "10 JAN 2004" as MultiValue hosts write dates,
//   "Dec 31, 2004"); years of two digits fall in 1930-2029, others must
//   have four and lie from 1900 on; the serial number the program counts
//   days in, in a date format;
// - a time h:mm or h:mm:ss of a day, and a date followed by a time;
// - TRUE and FALSE in any case.
//
// Everything else stays text, host codes such as "1-2", "3/4", "1E" or a
// date without a year among them, as do numbers that do not fit a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::workbook {

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Formula };

// A cell's content. A formula's text is kept without its "=".
struct CellValue {
    CellKind kind = CellKind::Empty;
    double number = 0;  // Number; Boolean as 0 or 1
    std::string text;   // Text, or the formula
    std::string format; // Number: its number format code; empty for General

    static CellValue empty() { return {}; }
    static CellValue ofNumber(double n, std::string format = {}) {
        return {CellKind::Number, n, {}, std::move(format)};
    }
    static CellValue ofText(std::string t) { return {CellKind::Text, 0, std::move(t), {}}; }
    static CellValue ofBoolean(bool b) { return {CellKind::Boolean, b ? 1.0 : 0.0, {}, {}}; }
    static CellValue ofFormula(std::string f) { return {CellKind::Formula, 0, std::move(f), {}}; }
    bool operator==(const CellValue&) const = default;
};

// The number formats typed values get.
namespace formats {
inline constexpr std::string_view kScientific = "0.00E+00";
inline constexpr std::string_view kPercent = "0%";
inline constexpr std::string_view kPercentDecimals = "0.00%";
inline constexpr std::string_view kDate = "m/d/yyyy"; // each reader shows its short date
inline constexpr std::string_view kIsoDate = "yyyy-mm-dd";
inline constexpr std::string_view kNamedMonthDate = "d-mmm-yy";
inline constexpr std::string_view kTime = "h:mm";
inline constexpr std::string_view kTimeSeconds = "h:mm:ss";
} // namespace formats

// What the user's locale says about typed values: its decimal and
// thousands separators, the order of day, month and year in a date, its
// separator, its currency symbol and its month names. English month names
// and "$" are always taken besides.
struct TypingLocale {
    std::string decimal = ".";   // UTF-8
    std::string thousands = ","; // UTF-8; empty for none
    enum class DateOrder : uint8_t { MonthDayYear, DayMonthYear, YearMonthDay };
    DateOrder order = DateOrder::MonthDayYear;
    char dateSeparator = '/';
    std::string currency;       // UTF-8; empty for none
    bool currencyAfter = false; // written after the amount
    // The locale's month names, each folded to one case: twelve full names
    // then twelve short ones, or none.
    std::vector<std::string> monthNames;

    // The C locale's: "." and ",", month first, "/", "$" only.
    static TypingLocale c() { return {}; }
    // The locale the environment names (LC_ALL, LC_NUMERIC, LC_TIME,
    // LC_MONETARY, LANG); the C locale's when it names none that exists.
    static TypingLocale fromEnvironment();
};

// The environment's, read once.
const TypingLocale& userTypingLocale();

// The number the text reads as, when it reads as a plain number.
std::optional<double> readNumber(std::string_view text, const TypingLocale& locale);

// TRUE or FALSE in any case, spaces around allowed.
std::optional<bool> readBoolean(std::string_view text);

// Typed data: empty, a number (perhaps with its format), a boolean or
// text; never a formula.
CellValue typeData(std::string_view utf8);
CellValue typeData(std::string_view utf8, const TypingLocale& locale);

// Typed entry. A text starting with "=" is a formula when it is one Excel
// would take (see checkFormula); otherwise nothing, and the cell is to stay
// as it was, as Excel refuses such an entry.
std::optional<CellValue> typeEntry(std::string_view utf8);
std::optional<CellValue> typeEntry(std::string_view utf8, const TypingLocale& locale);

// Whether a formula (with its "=") is one to accept: something after the
// "=", at most 8,192 characters, quotes closed, parentheses balanced
// outside quotes, and no control characters but line feeds. Excel checks
// far more; these are the faults that would make a saved file unreadable
// rather than just show an error value.
bool checkFormula(std::string_view formula);

} // namespace zel::workbook
