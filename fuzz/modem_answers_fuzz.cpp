// The modem's answers are outside input: any bytes, split anywhere. Each
// input is cut into reads at its own bytes' say; the gathered text must
// stay bounded, a word found must lie inside it, and what follows a
// CONNECT line is handed on within the line's bound.
#include "connections/ModemResponse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zel::net::ConnectLineEnd;
    using zel::net::ModemAnswerText;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    ModemAnswerText text;
    ConnectLineEnd connectLine;
    size_t at = 0;
    size_t handedOn = 0;
    size_t fed = 0;
    while (at < all.size()) {
        // The first byte of a read sets its length (1 to 64).
        const size_t n = 1 + static_cast<unsigned char>(all[at]) % 64;
        const std::string_view read = all.substr(at, n);
        at += read.size();
        const zel::net::ModemAnswer found = text.add(read);
        if (text.text().size() > ModemAnswerText::kGatherLimit + 64)
            std::abort();
        if (!found.word.empty() && found.end > text.text().size())
            std::abort();
        fed += read.size();
        handedOn += connectLine.take(read).size();
        if (fed - handedOn > ConnectLineEnd::kLimit + 2)
            std::abort();
        if (found.word.empty())
            continue;
        text.clear();
    }
    return 0;
}
