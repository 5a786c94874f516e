#include "terminal/HostNumber.h"

#include "shared/ZelError.h"

#include <cmath>

namespace zel::term {

namespace {

[[noreturn]] void RaiseMismatch() {
    throw zel::ZelError(zel::kErrTypeMismatch, "Type mismatch", "clsTerminal");
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int16_t ToInt16(std::string_view text) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Digits, then an optional fraction. The value is kept as a double so
    // that any length of digits stays finite and is judged by its size.
    double value = 0;
    bool digits = false;
    while (i < end && IsDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        digits = true;
        ++i;
    }
    if (i < end && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < end && IsDigit(text[i])) {
            value += (text[i] - '0') * scale;
            scale /= 10;
            digits = true;
            ++i;
        }
    }
    if (!digits || i != end)
        RaiseMismatch();
    if (negative)
        value = -value;
    value = std::nearbyint(value);
    if (value < -32768 || value > 32767)
        throw zel::ZelError(zel::kErrOverflow, "Overflow", "clsTerminal");
    return static_cast<int16_t>(value);
}

} // namespace zel::term
