// Text from outside the program (a host's, a file's, a print service's)
// made safe to write to a terminal or show in a box: what a terminal would
// act on, or what would start a line the program never wrote, is written as
// the session log writes a received byte, "<", its decimal value, ">":
//   - the control bytes, below 32 and 127;
//   - the C1 control characters U+0080 to U+009F (host text gives them for
//     the five bytes Windows-1252 leaves undefined, and a terminal may act
//     on them), and the line and paragraph separators U+2028 and U+2029,
//     by their code points;
//   - every byte that is not part of a well-formed UTF-8 character.
// Everything else, UTF-8 text included, stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

namespace printable_detail {

inline void writeAsNumber(std::string& out, char32_t value) {
    out += '<';
    out += std::to_string(static_cast<unsigned long>(value));
    out += '>';
}

inline bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return b >= low && b <= high;
}

// The length of the well-formed UTF-8 character that starts at text[i]
// (a byte of 128 or more), with its code point; 0 when none starts there.
inline size_t utf8Character(std::string_view text, size_t i, char32_t& cp) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char b = at(0);
    size_t n = 0;
    unsigned char low = 0x80; // the bounds of the second byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = b == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    }
    if (n == 0 || i + n > text.size() || !continuation(at(1), low, high))
        return 0;
    cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if (!continuation(at(k)))
            return 0;
        cp = (cp << 6) | (at(k) & 0x3F);
    }
    return n;
}

inline bool shownAsItIs(char32_t cp) {
    return !(cp >= 0x80 && cp <= 0x9F) && cp != 0x2028 && cp != 0x2029;
}

} // namespace printable_detail

inline std::string printableText(std::string_view text) {
    using namespace printable_detail;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 32 || b == 127)
                writeAsNumber(out, b);
            else
                out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t n = utf8Character(text, i, cp);
        if (n == 0) {
            writeAsNumber(out, b);
            ++i;
        } else {
            if (shownAsItIs(cp))
                out.append(text.substr(i, n));
            else
                writeAsNumber(out, cp);
            i += n;
        }
    }
    return out;
}

} // namespace zel
