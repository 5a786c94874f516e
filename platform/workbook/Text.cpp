/*
 * Walks UTF-8 text one code point at a time through a shared decoder that takes each malformed
 * byte as a character of its own, so counting, cutting and folding go on past bad bytes. On that
 * walk it measures text in characters or in the file format's stored length, where a NUL or a
 * literal "_xHHHH_" costs seven more, and cuts prefixes on sequence boundaries. It also converts
 * between the model's text and the package's escaped form, encodes code points as UTF-8 and writes
 * counts with thousands commas.
 */
#include "platform/workbook/Text.h"

#include <cstdint>

namespace zel::workbook::text {

namespace {

// The length of the sequence that starts with `lead`, or 1 for a byte that
// starts none.
size_t sequenceLength(unsigned char lead) {
    // Lead-byte patterns: 0xxxxxxx starts one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; a
    // continuation byte 10xxxxxx or a byte of 0xF8 and above falls through to the final return.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The code point at `i` and its length; malformed bytes decode as
// themselves, one at a time.
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    const auto lead = static_cast<unsigned char>(s[i]);
    len = sequenceLength(lead);
    // A sequence cut off by the end of the text, such as a lone 0xE2 as the last byte, is returned
    // as that one byte, so the caller moves on by one.
    if (len == 1 || i + len > s.size()) {
        len = 1;
        return lead;
    }
    // 0x7F >> len keeps the lead's payload bits: for len 3 it is 0x0F, the low four bits of
    // 1110xxxx; for len 2 it is 0x1F.
    char32_t cp = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // A missing continuation byte makes the lead count alone; the bytes after it are decoded
        // as characters of their own on the next steps.
        if (!isContinuation(b)) {
            len = 1;
            return lead;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether an escape "_xHHHH_" starts at `i`.
bool escapeAt(std::string_view s, size_t i) {
    // Needs seven bytes from i: an underscore, a lowercase x, four hex digits and an underscore.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return false;
    return isHex(s[i + 2]) && isHex(s[i + 3]) && isHex(s[i + 4]) && isHex(s[i + 5]);
}

// Extra characters a character costs in the stored form at `i`.
size_t extraAt(std::string_view s, size_t i) {
    // Only the escape's leading '_' is charged the extra six: "_x0041_" costs 7 + 6 = 13, the
    // length of its stored form "_x005F_x0041_"; a NUL costs 7, the length of "_x0000_".
    return s[i] == '\0' || escapeAt(s, i) ? 6 : 0;
}

char32_t foldCodePoint(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + 32;
    // Latin-1 capitals, but not the multiplication sign.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 32;
    switch (cp) {
    // The Windows-1252 capitals outside Latin-1 have their lowercase at the next code point,
    // except Y diaeresis, whose lowercase is U+00FF.
    case 0x152: // OE ligature
    case 0x160: // S caron
    case 0x17D: // Z caron
        return cp + 1;
    case 0x178: // Y diaeresis
        return 0xFF;
    default:
        return cp;
    }
}

} // namespace

size_t characterCount(std::string_view utf8) {
    size_t n = 0;
    // Each decoded step counts one, so an invalid byte is one character: "\xE9a" counts 2.
    for (size_t i = 0, len = 0; i < utf8.size(); i += len, ++n)
        decodeAt(utf8, i, len);
    return n;
}

std::string_view firstCharacters(std::string_view utf8, size_t maxCharacters) {
    size_t i = 0, len = 0;
    // i stops on a sequence boundary, as each step moves on by a whole decoded length.
    for (size_t n = 0; i < utf8.size() && n < maxCharacters; i += len, ++n)
        decodeAt(utf8, i, len);
    return utf8.substr(0, i);
}

size_t storedLength(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0, len = 0; i < utf8.size(); i += len) {
        decodeAt(utf8, i, len);
        // The cost is per code point, so a three-byte character costs 1, as an ASCII one does.
        n += 1 + extraAt(utf8, i);
    }
    return n;
}

std::string_view fitStoredLength(std::string_view utf8, size_t limit) {
    size_t n = 0, i = 0, len = 0;
    for (; i < utf8.size(); i += len) {
        decodeAt(utf8, i, len);
        const size_t cost = 1 + extraAt(utf8, i);
        // Stops before the character that would pass the limit: with limit 7, "ab\0" keeps "ab"
        // (2), as the NUL would bring it to 9.
        if (n + cost > limit)
            break;
        n += cost;
    }
    return utf8.substr(0, i);
}

std::string escapeForWriter(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\0')
            out += "_x0000_";
        else if (escapeAt(utf8, i))
            out += "_x005F_";
        else
            out += utf8[i];
    }
    return out;
}

std::string unescapeFromPackage(std::string_view utf8, bool* lost) {
    // Text without "_x" holds no escape and is returned as it is.
    if (utf8.find("_x") == std::string_view::npos)
        return std::string(utf8);
    auto escaped = [&](size_t at) {
        // Parses the four hex digits after "_x", which escapeAt has already checked.
        return static_cast<char32_t>(std::stoul(std::string(utf8.substr(at + 2, 4)), nullptr, 16));
    };
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (escapeAt(utf8, i)) {
            char32_t cp = escaped(i);
            i += 7;
            // A high surrogate followed by a low one combines: "_xD83D__xDE00_" gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            if (cp >= 0xD800 && cp <= 0xDBFF && escapeAt(utf8, i)) {
                if (const char32_t low = escaped(i); low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 7;
                }
            }
            // A surrogate still unpaired here, including a high one whose next escape is no low
            // surrogate, becomes U+FFFD.
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
                cp = 0xFFFD;
                if (lost)
                    *lost = true;
            }
            appendCodePoint(out, cp);
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

std::string foldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0, len = 0; i < utf8.size(); i += len) {
        const char32_t cp = decodeAt(utf8, i, len);
        const char32_t folded = foldCodePoint(cp);
        // Unchanged characters are copied byte for byte, so a malformed byte stays one byte
        // instead of being encoded as the code point decodeAt gave for it.
        if (folded == cp)
            out.append(utf8.substr(i, len));
        else
            appendCodePoint(out, folded);
    }
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    // Folding keeps every character's UTF-8 length, so texts of different
    // lengths never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0, la = 0, lb = 0; i < a.size(); i += la) {
        // Both texts are walked at the same offset; a different sequence length at i means the
        // characters differ, and checking it keeps the two walks in step.
        if (foldCodePoint(decodeAt(a, i, la)) != foldCodePoint(decodeAt(b, i, lb)) || la != lb)
            return false;
    }
    return true;
}

void appendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string grouped(unsigned long long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of digits from it to the end is a multiple of
        // three: in "16384" before index 2, giving "16,384".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace zel::workbook::text
