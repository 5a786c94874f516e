// The value of one hexadecimal digit, either case; -1 for anything else.
// Host and file texts carry bytes as digit pairs in several places.
#pragma once

namespace zel {

constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace zel
