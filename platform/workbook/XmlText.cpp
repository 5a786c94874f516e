#include "platform/workbook/XmlText.h"

#include "platform/workbook/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace zel::workbook {

namespace {

// A declaration longer than this is not waited for: the encoding is then
// found from what has come.
constexpr size_t kMostHead = 4096;
constexpr char32_t kBeyond = 0x110000;

// Bytes no state of the markup looks at, in the encodings of one byte per
// character: printable ASCII but for "<", "&", ">", quotes, "-", "]" and
// "?", and the tab and line ends.
constexpr std::array<bool, 256> plainBytes() {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x7F; ++b)
        t[static_cast<size_t>(b)] = true;
    for (unsigned char b : {'<', '&', '>', '"', '\'', '-', ']', '?'})
        t[b] = false;
    for (unsigned char b : {'\t', '\n', '\r'})
        t[b] = true;
    return t;
}
constexpr std::array<bool, 256> kPlain = plainBytes();

// The characters XML 1.0 allows.
bool allowed(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c < kBeyond);
}

std::string codePoint(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// The encoding a declaration names; empty when it names none.
std::string_view declaredEncoding(std::string_view decl) {
    const size_t key = decl.find("encoding");
    if (key == std::string_view::npos)
        return {};
    size_t i = key + 8;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos)
        return {};
    return decl.substr(i + 1, close - i - 1);
}

// An encoding's name as the user may read it: only a name made as XML
// makes them (letters, digits, ".", "_" and "-") is shown.
std::string shownName(std::string_view name) {
    const bool plain =
        !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
        });
    return plain ? std::string(name) : std::string();
}

bool isPrefixOf(std::string_view part, std::string_view whole) {
    return whole.substr(0, part.size()) == part;
}

} // namespace

void XmlTextCheck::feed(std::string_view bytes) {
    if (!fault_.empty())
        return;
    if (encoding_ == Encoding::Unknown) {
        head_.append(bytes);
        chooseEncoding(false);
        if (encoding_ == Encoding::Unknown || !fault_.empty())
            return;
        const std::string head = std::move(head_);
        head_.clear();
        decode(head);
        return;
    }
    decode(bytes);
}

void XmlTextCheck::finish() {
    if (!fault_.empty())
        return;
    if (encoding_ == Encoding::Unknown) {
        chooseEncoding(true);
        if (!fault_.empty())
            return;
        const std::string head = std::move(head_);
        head_.clear();
        decode(head);
        if (!fault_.empty())
            return;
    }
    if (wanted_ > 0 || unitBytes_ > 0 || highSurrogate_ != 0)
        notWellFormed("it ends inside a character");
}

void XmlTextCheck::chooseEncoding(bool atEnd) {
    const std::string_view h(head_);
    if (h.size() < 4 && !atEnd)
        return;
    auto starts = [&](std::string_view with) { return h.substr(0, with.size()) == with; };
    using namespace std::string_view_literals;
    // As the parser guesses, in its order.
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00<"sv))
        encoding_ = Encoding::Utf32Be;
    else if (starts("\xFF\xFE\x00\x00"sv) || starts("<\x00\x00\x00"sv))
        encoding_ = Encoding::Utf32Le;
    else if (starts("\xFE\xFF"sv) || starts("\x00<"sv))
        encoding_ = Encoding::Utf16Be;
    else if (starts("\xFF\xFE"sv) || starts("<\x00"sv))
        encoding_ = Encoding::Utf16Le;
    if (encoding_ != Encoding::Unknown)
        return;
    const size_t at = starts("\xEF\xBB\xBF") ? 3 : 0;
    const bool declaration = h.size() > at + 5 && h.substr(at, 5) == "<?xml" && isSpace(h[at + 5]);
    if (!declaration && h.size() < at + 6 && !atEnd)
        return; // too little yet to tell
    if (!declaration) {
        encoding_ = Encoding::Utf8;
        return;
    }
    const size_t end = h.find("?>", at);
    if (end == std::string_view::npos && !atEnd && h.size() < kMostHead)
        return;
    const std::string_view name =
        declaredEncoding(h.substr(at, end == std::string_view::npos ? h.size() - at : end - at));
    if (name.empty() || equalNoCase(name, "utf-8") || equalNoCase(name, "utf8")) {
        encoding_ = Encoding::Utf8;
    } else if (equalNoCase(name, "iso-8859-1") || equalNoCase(name, "latin1")) {
        if (at == 0)
            encoding_ = Encoding::Latin1;
        else
            notWellFormed("it begins with the byte-order mark of UTF-8 but is declared in " +
                          shownName(name));
    } else {
        const std::string shown = shownName(name);
        fault_ = shown.empty()
                     ? "is in an encoding this program does not read"
                     : "is in the encoding " + shown + ", which this program does not read";
    }
}

void XmlTextCheck::decode(std::string_view bytes) {
    if (encoding_ == Encoding::Utf8 || encoding_ == Encoding::Latin1)
        decodeUtf8(bytes);
    else
        decodeWide(bytes);
}

// UTF-8 (and Latin-1, a character per byte): the well-formed sequences of
// the Unicode standard, so no overlong form, no surrogate and nothing past
// U+10FFFF.
void XmlTextCheck::decodeUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const bool latin1 = encoding_ == Encoding::Latin1;
    for (size_t i = 0; i < n && fault_.empty();) {
        if (wanted_ == 0 && state_ <= Markup::Pi && state_ != Markup::Open && kPlain[p[i]]) {
            // A run no state looks at: it only breaks an end under way.
            size_t j = i;
            while (j < n && kPlain[p[j]])
                ++j;
            closing_ = 0;
            offset_ += j - i;
            i = j;
            continue;
        }
        const unsigned char b = p[i++];
        ++offset_;
        if (latin1 || (wanted_ == 0 && b < 0x80)) {
            character(b);
            continue;
        }
        if (wanted_ > 0) {
            if (b < low_ || b > high_) {
                notWellFormed("its text is not UTF-8 (byte " + text::grouped(offset_) + ")");
                return;
            }
            pending_ = (pending_ << 6) | (b & 0x3F);
            low_ = 0x80;
            high_ = 0xBF;
            if (--wanted_ == 0)
                character(pending_);
            continue;
        }
        if (!startSequence(b))
            notWellFormed("its text is not UTF-8 (byte " + text::grouped(offset_) + ")");
    }
}

// The lead byte of a sequence of two to four: how many bytes follow, and
// the range the first of them must lie in (which rules out overlong forms,
// surrogates and what lies past U+10FFFF).
bool XmlTextCheck::startSequence(unsigned char lead) {
    low_ = 0x80;
    high_ = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        wanted_ = 1;
        pending_ = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        wanted_ = 2;
        pending_ = lead & 0x0F;
        low_ = lead == 0xE0 ? 0xA0 : 0x80;
        high_ = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        wanted_ = 3;
        pending_ = lead & 0x07;
        low_ = lead == 0xF0 ? 0x90 : 0x80;
        high_ = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    return true;
}

// UTF-16 (surrogates only in pairs) and UTF-32 (nothing past U+10FFFF, no
// surrogate), in either byte order.
void XmlTextCheck::decodeWide(std::string_view bytes) {
    const bool wide32 = encoding_ == Encoding::Utf32Le || encoding_ == Encoding::Utf32Be;
    const bool little = encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf32Le;
    const int size = wide32 ? 4 : 2;
    const char* name = wide32 ? "UTF-32" : "UTF-16";
    for (size_t i = 0; i < bytes.size() && fault_.empty(); ++i) {
        unit_[unitBytes_++] = static_cast<unsigned char>(bytes[i]);
        ++offset_;
        if (unitBytes_ < size)
            continue;
        unitBytes_ = 0;
        char32_t u = 0;
        for (int k = 0; k < size; ++k)
            u = (u << 8) | unit_[little ? size - 1 - k : k];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        bool bad = false;
        if (wide32) {
            bad = high || low || u >= kBeyond;
        } else if (highSurrogate_ != 0) {
            bad = !low;
            u = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00);
            highSurrogate_ = 0;
        } else if (high) {
            highSurrogate_ = u;
            continue;
        } else {
            bad = low;
        }
        if (bad) {
            notWellFormed(std::string("its text is not ") + name + " (byte " +
                          text::grouped(offset_) + ")");
            return;
        }
        character(u);
    }
}

void XmlTextCheck::character(char32_t c) {
    if (!allowed(c)) {
        notWellFormed("it holds a character XML does not allow, " + codePoint(c) + " (byte " +
                      text::grouped(offset_) + ")");
        return;
    }
    markup(c);
}

// Where the text stands: in text or an attribute value, where references
// are replaced, or in a comment, CDATA section or processing instruction,
// where they are not.
void XmlTextCheck::markup(char32_t c) {
    switch (state_) {
    case Markup::Text:
        if (c == '<') {
            state_ = Markup::Open;
            opened_.clear();
        } else if (c == '&') {
            back_ = Markup::Text;
            state_ = Markup::Amp;
        }
        return;
    case Markup::Open:
        opened_ += c < 0x80 ? static_cast<char>(c) : '\x80';
        closing_ = 0;
        if (opened_ == "!--")
            state_ = Markup::Comment;
        else if (opened_ == "![CDATA[")
            state_ = Markup::CData;
        else if (opened_ == "?")
            state_ = Markup::Pi;
        else if (!isPrefixOf(opened_, "!--") && !isPrefixOf(opened_, "![CDATA[")) {
            state_ = Markup::Tag; // an element's tag, or a declaration
            markup(c);
        }
        return;
    case Markup::Tag:
        if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = Markup::Value;
        } else if (c == '>') {
            state_ = Markup::Text;
        }
        return;
    case Markup::Value:
        if (c == quote_) {
            state_ = Markup::Tag;
        } else if (c == '&') {
            back_ = Markup::Value;
            state_ = Markup::Amp;
        }
        return;
    case Markup::Comment:
    case Markup::CData: {
        const char32_t dash = state_ == Markup::Comment ? '-' : ']';
        if (c == dash)
            closing_ = std::min(closing_ + 1, 2);
        else if (c == '>' && closing_ == 2)
            state_ = Markup::Text;
        else
            closing_ = 0;
        return;
    }
    case Markup::Pi:
        if (c == '>' && closing_ == 1)
            state_ = Markup::Text;
        else
            closing_ = c == '?' ? 1 : 0;
        return;
    default:
        reference(c);
    }
}

// "&#" and decimal digits, or "&#x" and hexadecimal ones, then ";": the
// parser puts the character the number names in its place. Anything else
// after "&" is left as it is, and read as text again.
void XmlTextCheck::reference(char32_t c) {
    auto digit = [&](int base) -> int {
        if (c >= '0' && c <= '9')
            return static_cast<int>(c - '0');
        if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            return static_cast<int>((c | 0x20) - 'a' + 10);
        return -1;
    };
    auto giveUp = [&] {
        state_ = back_;
        markup(c);
    };
    switch (state_) {
    case Markup::Amp:
        if (c == '#') {
            state_ = Markup::Hash;
            number_ = 0;
            digits_ = false;
        } else {
            giveUp();
        }
        return;
    case Markup::Hash:
        if (c == 'x') {
            state_ = Markup::Hex;
            return;
        }
        state_ = Markup::Decimal;
        [[fallthrough]];
    default: {
        const int base = state_ == Markup::Hex ? 16 : 10;
        if (const int d = digit(base); d >= 0) {
            digits_ = true;
            if (number_ < kBeyond)
                number_ = number_ * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
            return;
        }
        if (c != ';' || !digits_) {
            giveUp();
            return;
        }
        state_ = back_;
        if (!allowed(number_))
            notWellFormed("it refers to a character XML does not allow, " +
                          (number_ < kBeyond ? codePoint(number_) : "one past U+10FFFF") +
                          " (byte " + text::grouped(offset_) + ")");
    }
    }
}

void XmlTextCheck::notWellFormed(const std::string& why) {
    if (fault_.empty())
        fault_ = "is not well-formed XML: " + why;
}

} // namespace zel::workbook
