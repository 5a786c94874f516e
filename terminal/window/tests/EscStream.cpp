#include "EscStream.h"

#include <cctype>
#include <cstdlib>

EscStream::EscStream(term::clsTerminal& terminal) : m_term(terminal) {
    int16_t count = 0;
    m_term.get_EscTreeCount(&count);
    for (int16_t i = 1; i <= count; ++i) {
        std::string pattern;
        m_term.get_EscTreeString(i, &pattern);
        m_index.emplace(pattern, i);
    }
}

void EscStream::feedChunk(const std::string& bytes) {
    m_term.ReceiveStart();
    feed(bytes);
    m_term.ReceiveEnd();
}

void EscStream::feed(const std::string& bytes) {
    size_t p = 0;
    while (p < bytes.size()) {
        const size_t used = bytes[p] == 27 ? sequenceAt(bytes, p) : 0;
        if (used > 0) {
            p += used;
            continue;
        }
        if (bytes[p] != 0) {
            m_term.ReceiveData(static_cast<uint8_t>(bytes[p]));
        }
        ++p;
    }
}

void EscStream::process(const std::string& pattern, const std::vector<std::string>& args) {
    const auto it = m_index.find(pattern);
    if (it == m_index.end()) {
        return;
    }
    zel::EscArgs a(1);
    a.insert(a.end(), args.begin(), args.end());
    int32_t result = 0;
    m_term.EscTreeProcess(it->second, &a, &result);
}

// The length of the sequence at p that this stream knows, or 0.
size_t EscStream::sequenceAt(const std::string& bytes, size_t p) {
    if (bytes.compare(p, 7, "\x1b\x08SIZE ") == 0) {
        const size_t comma = bytes.find(',', p + 7);
        const size_t end = bytes.find_first_of("\x08\r\n", p + 7);
        if (comma == std::string::npos || end == std::string::npos || comma > end) {
            return 0;
        }
        process("<27><8>SIZE {N},{N}<term>",
                {bytes.substr(p + 7, comma - p - 7), bytes.substr(comma + 1, end - comma - 1)});
        return end + 1 - p;
    }
    if (p + 2 >= bytes.size() || bytes[p + 1] != '[') {
        return 0;
    }
    std::vector<std::string> numbers(1);
    size_t q = p + 2;
    for (; q < bytes.size(); ++q) {
        const char c = bytes[q];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            numbers.back() += c;
        } else if (c == ';') {
            numbers.emplace_back();
        } else {
            break;
        }
    }
    if (q >= bytes.size()) {
        return 0;
    }
    const char final = bytes[q];
    const size_t length = q + 1 - p;
    const bool none = numbers.size() == 1 && numbers[0].empty();
    switch (final) {
    case 'm':
        if (numbers.size() == 1) {
            process("<ESC>[{N}m", {numbers[0]});
        } else {
            std::string rest = numbers[1];
            for (size_t i = 2; i < numbers.size(); ++i) {
                rest += ";" + numbers[i];
            }
            process("<ESC>[{N};{X}m", {numbers[0], rest});
        }
        return length;
    case 'H':
    case 'f':
        if (none) {
            process("<ESC>[H", {});
        } else if (numbers.size() == 2) {
            process(final == 'H' ? "<27>[{N};{N}H" : "<ESC>[{N};{N}f", {numbers[0], numbers[1]});
        }
        return length;
    case 'K':
    case 'J':
        process(std::string("<ESC>[") + (none ? "" : numbers[0]) + final, {});
        return length;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        if (none) {
            process(std::string("<27>[") + final, {});
        } else {
            process(std::string("<27>[{N}") + final, {numbers[0]});
        }
        return length;
    default:
        return 0;
    }
}

std::string streamBytes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t e = text[i] == '<' ? text.find('>', i) : std::string::npos;
        if (e == std::string::npos) {
            out += text[i++];
            continue;
        }
        const std::string word = text.substr(i + 1, e - i - 1);
        out += word == "ESC" ? char(27) : static_cast<char>(std::atoi(word.c_str()));
        i = e + 1;
    }
    return out;
}
