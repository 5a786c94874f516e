/*
 * Converts between form-print text and numbers. parseNumber checks the text by hand and builds a
 * cleaned copy that std::from_chars can read. The integer helpers round through roundHalfEven and
 * reject results outside the target type. textForm prints through snprintf's %G, and the ASCII
 * helpers change only the letters a to z. None of the functions keep any state between calls.
 */
#include "formprint/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zel::formprint {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Rounds half to even inside [lo, hi]; nothing outside or when not finite.
std::optional<double> roundHalfEven(double value, double lo, double hi) {
    if (!std::isfinite(value))
        return std::nullopt;
    // Under the default rounding mode nearbyint rounds ties to even: 2.5 gives 2, 3.5 gives 4 and
    // -0.5 gives -0.
    const double r = std::nearbyint(value); // the default rounding: half to even
    // The range is checked on the rounded value, so for int16 32767.4 rounds to 32767 and passes,
    // while 32767.5 rounds to 32768 and is refused.
    if (r < lo || r > hi)
        return std::nullopt;
    return r;
}

std::string formatted(const char* format, double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, format, value);
    std::string out(buf);
    for (char& c : out)
        if (c == 'e')
            c = 'E';
    return out;
}

} // namespace

std::optional<double> parseNumber(std::string_view text) {
    text = trimBlanks(text);
    // Checked by hand first, so that from_chars (which knows neither "+"
    // nor "D") sees only what the run-time would accept.
    std::string clean;
    clean.reserve(text.size());
    size_t i = 0;
    // A leading '+' is dropped, because from_chars does not accept one; a '-' is kept in the
    // cleaned copy.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            clean += '-';
        ++i;
    }
    size_t digits = 0;
    bool point = false;
    // The scan stops at the first character that is neither a digit nor the first point. With
    // "1.2.3" it stops at the second '.', and the end check below then refuses the text.
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        clean += text[i];
    }
    // Texts with no digits at all, such as "", "." or "-", are not numbers.
    if (digits == 0)
        return std::nullopt;
    // A 'D' exponent is written as 'e' for from_chars, so "1D3" becomes "1e3" and reads as 1000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        clean += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            clean += text[i++];
        size_t expDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++expDigits)
            clean += text[i];
        // An exponent letter with no digits after it, as in "1E" or "1E+", makes the text not a
        // number.
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // For example "1E400" gives infinity and "-1E-400" gives -0. The exponent's sign decides which
    // of the two it is.
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero: the caller decides.
        const bool negative = clean.front() == '-';
        const size_t e = clean.find('e');
        // clean[e + 1] exists here because the exponent was required to have at least one digit.
        const bool bigExponent = e != std::string::npos && clean[e + 1] != '-';
        value = bigExponent ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    if (ec != std::errc() || end != clean.data() + clean.size())
        return std::nullopt;
    return value;
}

std::optional<int16_t> roundToInt16(double value) {
    if (auto r = roundHalfEven(value, -32768.0, 32767.0))
        return static_cast<int16_t>(*r);
    return std::nullopt;
}

std::optional<int32_t> roundToInt32(double value) {
    if (auto r = roundHalfEven(value, -2147483648.0, 2147483647.0))
        return static_cast<int32_t>(*r);
    return std::nullopt;
}

std::optional<float> toSingle(double value) {
    // An infinity is refused as well, because its absolute value exceeds the largest float.
    if (std::isnan(value) || std::abs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(value);
}

std::optional<int16_t> textToInt16(std::string_view text) {
    if (auto n = parseNumber(text))
        return roundToInt16(*n);
    return std::nullopt;
}

std::string textForm(double value) {
    // %.15G keeps 15 significant digits and drops trailing zeros, so 1440.0 prints "1440" and 1e20
    // prints "1E+20".
    return formatted("%.15G", value);
}

std::string textForm(float value) {
    return formatted("%.7G", static_cast<double>(value));
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Both sides are upper-cased as ASCII before comparing, so bytes outside a to z must match
// exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace zel::formprint
