// Host bytes written readably, as the byte tables of the tests and the
// simulated host's scripts write them: "<ESC>" is byte 27 and "<n>" (one to
// three decimal digits, 0 to 255) is byte n; every other character, a "<"
// that starts neither of those included, stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace zeltest {

// The length of the word at text[0] ("<ESC>" or "<n>"), 0 when none is
// there; *byte receives the byte it stands for.
inline size_t notationWord(std::string_view text, char* byte) {
    if (text.empty() || text[0] != '<')
        return 0;
    if (text.substr(0, 5) == "<ESC>") {
        *byte = 27;
        return 5;
    }
    size_t i = 1;
    int value = 0;
    while (i < text.size() && i <= 3 && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i == 1 || i >= text.size() || text[i] != '>' || value > 255)
        return 0;
    *byte = static_cast<char>(value);
    return i + 1;
}

// Decodes a whole readable text into the bytes it stands for.
inline std::string notationBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char byte = 0;
        if (size_t used = notationWord(text.substr(i), &byte)) {
            out += byte;
            i += used;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace zeltest
