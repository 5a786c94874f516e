// Whole numbers written as text: term.ini settings, the widths and
// positions of the host's definition data. One grammar, with the few things
// that differ from one reader to the next given as a rule:
//
//   [blanks] ["-" | "+" where the rule allows it] digits [blanks]
//
// Decimal digits only; the value must lie within the rule's range. Anything
// else (an empty text, a second sign, a point, letters, blanks inside) is no
// number, and the reader falls back to what it does without one.
#pragma once

#include <charconv>
#include <climits>
#include <limits>
#include <optional>
#include <string_view>

namespace zel {

struct WholeNumberRule {
    // Characters ignored before and after the number.
    std::string_view blanks = " \t";
    // Whether a "+" may stand before the digits ("-" always may).
    bool plusSign = false;
    long long min = LLONG_MIN;
    long long max = LLONG_MAX;
};

// Blanks as the C library's isspace knows them, for the readers that have
// always skipped any of them.
constexpr std::string_view kAnyWhitespace = " \t\n\v\f\r";

inline std::optional<long long> parseWholeNumber(std::string_view text,
                                                 const WholeNumberRule& rule = {}) {
    const size_t first = text.find_first_not_of(rule.blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(rule.blanks) - first + 1);
    if (rule.plusSign && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-')
            return std::nullopt;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < rule.min ||
        value > rule.max)
        return std::nullopt;
    return value;
}

// The rule of a reader that stores the number in T: T's whole range.
template <class T>
constexpr WholeNumberRule wholeNumberRuleFor(std::string_view blanks, bool plusSign) {
    return {blanks, plusSign, static_cast<long long>(std::numeric_limits<T>::min()),
            static_cast<long long>(std::numeric_limits<T>::max())};
}

} // namespace zel
