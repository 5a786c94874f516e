#include "htmllabel/HtmlText.h"

#include "htmllabel/HTMLElement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zel::html {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsNoCase(std::string_view text, std::string_view upperNeedle) {
    if (upperNeedle.size() > text.size())
        return false;
    for (size_t i = 0; i + upperNeedle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < upperNeedle.size() && upperChar(text[i + k]) == upperNeedle[k])
            ++k;
        if (k == upperNeedle.size())
            return true;
    }
    return false;
}

std::string replaceChar(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

// The named entities loading rewrites, in the order it rewrites them.
struct NamedEntity {
    std::string_view name;
    std::string_view reference;
};
constexpr NamedEntity kNamedEntities[] = {
    {"&lt;", "&#060;"},     {"&gt;", "&#062;"},     {"&quot;", "&#034;"},   {"&copy;", "&#169;"},
    {"&deg;", "&#176;"},    {"&amp;", "&#038;"},    {"&middot;", "&#183;"}, {"&agrave;", "&#224;"},
    {"&aacute;", "&#225;"}, {"&egrave;", "&#232;"}, {"&eacute;", "&#233;"}, {"&euml;", "&#235;"},
};

} // namespace

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = upperChar(c);
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerChar(c);
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

namespace {

std::string normalise(std::string_view text, bool wrapBody, bool wrapHtml) {
    std::string w(text);
    if (wrapBody)
        w = "<BODY>" + w + "</BODY>";
    if (wrapHtml)
        w = "<HTML>" + w + "</HTML>";
    w = replaceChar(replaceChar(std::move(w), '\n', ' '), '\r', ' ');
    for (const NamedEntity& e : kNamedEntities)
        w = replaceAll(w, e.name, e.reference);
    w = replaceChar(std::move(w), '\t', ' ');
    for (int pass = 0; pass < 3; ++pass)
        w = replaceAll(w, "  ", " ");
    return w;
}

} // namespace

std::string normaliseDocument(std::string_view text) {
    // "<BODY" with anything after it counts as a body tag; "<HTML>" must be
    // written exactly (in any case). The tags added around the text cannot
    // make an "<HTML>" of their own, so both tests look at the text alone.
    return normalise(text, !containsNoCase(text, "<BODY"), !containsNoCase(text, "<HTML>"));
}

std::string workingText(std::string_view text) {
    // No step turns more than eight characters into one (eight blanks end
    // as one), so the beginning of a longer text decides the whole working
    // text; the wrapping still depends on all of it.
    constexpr size_t kDeciding = 8 * (static_cast<size_t>(kMaxTextLength) + 16);
    std::string w = text.size() <= kDeciding
                        ? normaliseDocument(text)
                        : normalise(text.substr(0, kDeciding), !containsNoCase(text, "<BODY"),
                                    !containsNoCase(text, "<HTML>"));
    if (w.size() > static_cast<size_t>(kMaxTextLength))
        w.resize(kMaxTextLength);
    return w;
}

bool mblnIsTag(std::string_view text) {
    return !text.empty() && text.front() == '<' && text.back() == '>';
}

std::string mstrTagID(std::string_view strTag) {
    const size_t blank = strTag.find(' ');
    std::string_view name;
    if (blank != std::string_view::npos) {
        // From the second character up to and including the first blank.
        name = blank >= 1 ? strTag.substr(1, blank) : std::string_view();
    } else {
        const std::string_view t = trimBlanks(strTag);
        name = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view();
    }
    return upperAscii(trimBlanks(name));
}

int16_t mintExtractTagAttributes(std::string_view strTag, TagAttributes& attrs) {
    attrs.mstrAttrNames.clear();
    attrs.mstrAttrValues.clear();
    size_t s = strTag.find(' ');
    if (s == std::string_view::npos)
        return 0;
    const size_t last = strTag.size() - 1; // the closing ">"
    for (size_t q = strTag.find('=', s); q != std::string_view::npos; q = strTag.find('=', s)) {
        std::string name = upperAscii(trimBlanks(strTag.substr(s, q - s)));
        std::erase(name, '\t');
        ++q;
        while (q < strTag.size() && strTag[q] == ' ')
            ++q;
        char delimiter = ' ';
        if (q < strTag.size() && (strTag[q] == '\'' || strTag[q] == '"'))
            delimiter = strTag[q];
        size_t e = q < strTag.size() ? strTag.find(delimiter, q + 1) : std::string_view::npos;
        if (e == std::string_view::npos)
            e = last;
        std::string_view value = e > q ? trimBlanks(strTag.substr(q, e - q)) : std::string_view();
        if (!value.empty() && value.front() == delimiter)
            value.remove_prefix(1);
        attrs.mstrAttrNames.push_back(std::move(name));
        attrs.mstrAttrValues.emplace_back(value);
        s = e + 1;
    }
    return static_cast<int16_t>(attrs.mstrAttrNames.size());
}

std::string mstrDecodeEntities(std::string_view text) {
    std::string out;
    if (text.find("&#") == std::string_view::npos) {
        out.assign(text);
    } else {
        out.reserve(text.size());
        const size_t lastSemicolon = text.rfind(';');
        size_t i = 0;
        while (i < text.size()) {
            const bool reference = text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#' &&
                                   lastSemicolon != std::string_view::npos && lastSemicolon >= i;
            if (!reference) {
                out.push_back(text[i++]);
                continue;
            }
            size_t j = i + 2;
            uint32_t n = 0; // saturates: only whether it is below 256 matters
            while (j < text.size() && isDigit(text[j])) {
                n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(text[j] - '0'), 100000);
                ++j;
            }
            // Numbers up to 255 are Windows-1252 bytes; 256 to 999 have no
            // byte and longer numbers are dropped by the rule, so each such
            // reference disappears by itself.
            if (n <= 255)
                out.push_back(static_cast<char>(n));
            i = j + 1; // the character after the digits goes too
        }
    }
    out = replaceAll(out, "\r\n", " ");
    return replaceChar(replaceChar(std::move(out), '\n', ' '), '\t', ' ');
}

std::optional<double> readDecimal(std::string_view text) {
    std::string_view t = trimBlanks(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Digits with an optional fraction, at least one digit, then an optional
    // exponent; nothing else (no "inf", no hexadecimal, no separators).
    size_t i = 0;
    size_t digits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-'))
            ++k;
        const size_t expStart = k;
        while (k < t.size() && isDigit(t[k]))
            ++k;
        if (k == expStart)
            return std::nullopt;
        i = k;
    }
    if (i != t.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace zel::html
