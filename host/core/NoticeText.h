// Text from term.ini, the command line or the file system inside a notice
// to the user (the status line, the Disconnected dialog, standard error).
#pragma once

#include <string>
#include <string_view>

namespace zel {

// The bytes as a notice shows them: each byte that is a control character
// in some character set (below 32, 127, and 128 to 159) is written as "<",
// its number and ">", as the session log writes bytes; the others stay as
// they are. So nothing in a file or an argument can reach a terminal or a
// label as a control byte.
inline std::string visibleText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 32 || (b >= 127 && b < 160))
            out += "<" + std::to_string(b) + ">";
        else
            out += ch;
    }
    return out;
}

} // namespace zel
