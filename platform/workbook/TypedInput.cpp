#include "platform/workbook/TypedInput.h"

#include "platform/workbook/SheetLimits.h"
#include "platform/workbook/Text.h"

#include <charconv>
#include <cmath>

namespace zel::workbook {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The integer part with its thousands commas removed, when the commas stand
// between groups of three digits after a first group of one to three.
std::optional<std::string> plainIntegerPart(std::string_view s) {
    std::string out;
    size_t group = 0;
    bool first = true;
    for (char c : s) {
        if (c == ',') {
            if (group == 0 || group > 3 || (!first && group != 3))
                return std::nullopt;
            first = false;
            group = 0;
            continue;
        }
        out += c;
        ++group;
    }
    if (group != 3)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<double> readNumber(std::string_view text) {
    std::string_view s = trimSpaces(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view decimals =
        dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (whole.empty() && decimals.empty())
        return std::nullopt;
    for (char c : whole)
        if (!isDigit(c) && c != ',')
            return std::nullopt;
    for (char c : decimals)
        if (!isDigit(c))
            return std::nullopt;
    // Only digits and at most one "." are left (after the commas go), which
    // from_chars reads exactly as written.
    std::string plain;
    std::string_view digits = s;
    if (whole.find(',') != std::string_view::npos) {
        auto integer = plainIntegerPart(whole);
        if (!integer)
            return std::nullopt;
        plain = *integer + (dot == std::string_view::npos ? "" : "." + std::string(decimals));
        digits = plain;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    if (value == 0)
        return 0.0; // never a negative zero
    return negative ? -value : value;
}

std::optional<bool> readBoolean(std::string_view text) {
    const std::string_view s = trimSpaces(text);
    if (text::equalNoCase(s, "TRUE"))
        return true;
    if (text::equalNoCase(s, "FALSE"))
        return false;
    return std::nullopt;
}

CellValue typeData(std::string_view utf8) {
    if (utf8.empty())
        return CellValue::empty();
    if (auto n = readNumber(utf8))
        return CellValue::ofNumber(*n);
    if (auto b = readBoolean(utf8))
        return CellValue::ofBoolean(*b);
    return CellValue::ofText(std::string(utf8));
}

std::optional<CellValue> typeEntry(std::string_view utf8) {
    if (!utf8.empty() && utf8.front() == '\'')
        return CellValue::ofText(std::string(utf8.substr(1)));
    if (!utf8.empty() && utf8.front() == '=') {
        if (!checkFormula(utf8))
            return std::nullopt;
        return CellValue::ofFormula(std::string(utf8.substr(1)));
    }
    return typeData(utf8);
}

bool checkFormula(std::string_view formula) {
    if (formula.size() < 2 || formula.front() != '=')
        return false;
    if (trimSpaces(formula.substr(1)).empty())
        return false;
    if (text::characterCount(formula) > kMaxFormulaCharacters)
        return false;
    char quote = 0;
    long depth = 0;
    for (char c : formula) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n')
            return false;
        if (quote) {
            if (c == quote)
                quote = 0; // a doubled quote closes and opens again
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth < 0) {
            return false;
        }
    }
    return quote == 0 && depth == 0;
}

} // namespace zel::workbook
