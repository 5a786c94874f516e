// The control characters in a text, for tests that check what reaches a
// terminal or a box.
#pragma once

#include <string_view>
#include <vector>

namespace zeltest {

// The control characters in a text, each as its value, in order: the bytes
// below 32 and 127, and the C1 controls U+0080 to U+009F written in UTF-8
// (a terminal may act on either). Empty when there are none.
inline std::vector<int> controlCharacters(std::string_view text) {
    std::vector<int> found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (b < 32 || b == 127)
            found.push_back(b);
        else if (b == 0xC2 && next >= 0x80 && next <= 0x9F)
            found.push_back(next);
    }
    return found;
}

} // namespace zeltest
