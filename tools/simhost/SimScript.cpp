/*
 * Turns script text into Steps and decodes escaped byte strings. parseScript reads one line at a
 * time and takes the first word as the command. It passes send and expect arguments through
 * unescape and numeric arguments through number, and gives every error a line-number prefix.
 * TelnetData stands apart: it keeps its state between calls, so Telnet command bytes are removed
 * however the stream is split.
 */
#include "tools/simhost/SimScript.h"

#include "testsupport/ByteNotation.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace zel::simhost {

namespace {

// -1 marks a non-hex character; the \x case treats any negative value as a missing digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Accepts only a whole non-negative int: "250" gives 250, while "25ms", "-1" and "" throw. The
// message already starts with "line ", which parseScript checks so that it does not add the prefix
// twice.
int number(const std::string& text, int lineNo) {
    try {
        size_t used = 0;
        int v = std::stoi(text, &used);
        if (used == text.size() && v >= 0)
            return v;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("line " + std::to_string(lineNo) + ": not a number: " + text);
}

} // namespace

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char word = 0;
        // The test-table notation is tried first at every position. When it matches, used is the
        // number of characters it consumed, and i skips them less one for the loop's own
        // increment.
        if (size_t used = zeltest::notationWord(std::string_view(text).substr(i), &word)) {
            out.push_back(word);
            i += used - 1;
            continue;
        }
        char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= text.size())
            throw std::runtime_error("a lone backslash at the end");
        switch (text[i]) {
        case 'e':
            out.push_back('\x1b');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '0':
            out.push_back('\0');
            break;
        case 's':
            out.push_back(' ');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            // Both digits are bounds-checked: "\x4" at the end of the text throws, and "\x41"
            // gives one byte of value 65 and moves i past both digits.
            int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw std::runtime_error("\\x needs two hex digits");
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        case 'd': {
            size_t j = i + 1;
            int v = 0;
            // Reads at most three digits: "\d2551" gives byte 255 followed by a literal '1', while
            // "\d256" and a bare "\d" throw.
            while (j < text.size() && j < i + 4 &&
                   std::isdigit(static_cast<unsigned char>(text[j])))
                v = v * 10 + (text[j++] - '0');
            if (j == i + 1 || v > 255)
                throw std::runtime_error("\\d needs a decimal byte value");
            out.push_back(static_cast<char>(v));
            // Leaves i on the last digit so the loop's increment steps past it.
            i = j - 1;
            break;
        }
        default:
            throw std::runtime_error(std::string("unknown escape \\") + text[i]);
        }
    }
    return out;
}

std::string TelnetData::take(const std::string& bytes) {
    constexpr unsigned char kIAC = 255, kWILL = 251, kDONT = 254;
    std::string data;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // state_ lives in the object, so an IAC that ends one chunk still governs the first byte
        // of the next chunk.
        if (state_ == 0) {
            if (b == kIAC)
                state_ = 1;
            else
                data.push_back(c);
        } else if (state_ == 1) {
            if (b == kIAC) // a doubled 255 is the data byte 255
                data.push_back(c);
            // Commands 251 to 254 carry an option byte, which state 2 drops; any other command
            // byte after IAC is dropped alone. Example: 255 253 1 'a' yields "a".
            state_ = b >= kWILL && b <= kDONT ? 2 : 0;
        } else {
            state_ = 0; // the option byte
        }
    }
    return data;
}

std::vector<Step> parseScript(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Lets scripts saved with CRLF line ends parse like LF ones.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        size_t end = line.find_first_of(" \t", start);
        std::string word = line.substr(start, end == std::string::npos ? end : end - start);
        std::string arg;
        // The argument is everything after the one blank that follows the command, kept as it is:
        // "send  x" sends " x", and blanks at the end of the line are kept.
        if (end != std::string::npos && end + 1 <= line.size())
            arg = line.substr(end + 1);
        try {
            if (word == "send")
                steps.push_back({Step::Send, unescape(arg), 0});
            else if (word == "expect")
                steps.push_back({Step::Expect, unescape(arg), 0});
            else if (word == "pause")
                steps.push_back({Step::Pause, "", number(arg, lineNo)});
            else if (word == "timeout")
                steps.push_back({Step::Timeout, "", number(arg, lineNo)});
            else if (word == "close")
                steps.push_back({Step::Close, "", 0});
            else if (word == "reset")
                steps.push_back({Step::Reset, "", 0});
            else if (word == "drain")
                steps.push_back({Step::Drain, "", 0});
            else if (word == "echo" && (arg == "on" || arg == "off"))
                steps.push_back({Step::Echo, "", arg == "on" ? 1 : 0});
            else if (word == "echo")
                throw std::runtime_error("echo takes on or off");
            else
                throw std::runtime_error("unknown command " + word);
        } catch (const std::runtime_error& e) {
            // Errors from number() already name the line and are rethrown unchanged; errors from
            // unescape and unknown commands get the prefix here.
            std::string what = e.what();
            if (what.rfind("line ", 0) == 0)
                throw;
            throw std::runtime_error("line " + std::to_string(lineNo) + ": " + what);
        }
    }
    return steps;
}

} // namespace zel::simhost
