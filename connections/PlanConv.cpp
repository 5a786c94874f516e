/*
 * Implements the byte conversions between PC and Pick text, the day-number conversion of dates,
 * and their piece-by-piece forms over a string array. Each single-text conversion sizes its output
 * from the input first and fills it through a raw pointer, shrinking it afterwards where bytes are
 * dropped. A conversion with a residual prepends the carried residual to the new part and keeps
 * back only what that part could not finish. The StrArray forms pass one residual through the
 * pieces in order, so the pieces must come in their order within the whole text.
 */
#include "connections/PlanConv.h"

#include "connections/PlanDynArray.h"
#include "shared/HexDigit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zel::plan {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The platform's date range: 1 January 100 to 31 December 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958465.0;

bool isQuoted(unsigned char c) {
    // The six bytes that Pick quoting writes as an escape pair; ConvBinToPick, ConvStrip and the
    // counting in ConvBinToPick all use this one set.
    return c == 240 || c == 241 || c == 249 || c == 250 || c == 251 || c == 255;
}

const std::array<char[2], 256>& hexPairs() {
    // Built on the first call and then shared; a byte indexes straight to its two upper-case
    // digits, for example 171 gives A and B.
    static const std::array<char[2], 256> table = [] {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::array<char[2], 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[static_cast<size_t>(b)][0] = kDigits[b >> 4];
            t[static_cast<size_t>(b)][1] = kDigits[b & 15];
        }
        return t;
    }();
    return table;
}

} // namespace

std::string ConvAMtoCRLF(std::string_view s) {
    const auto marks = static_cast<size_t>(std::count(s.begin(), s.end(), kAM));
    // One extra byte per mark, since each mark becomes two; the loop below fills exactly that
    // many.
    std::string out(s.size() + marks, '\0');
    char* o = out.data();
    for (char c : s) {
        if (c == kAM) {
            *o++ = kCR;
            *o++ = kLF;
        } else {
            *o++ = c;
        }
    }
    return out;
}

std::string ConvCRLFtoAM(std::string_view s, std::string& Residual) {
    // Example: residual CR and part LF A join to CR LF A, which gives an attribute mark then A and
    // leaves the residual empty.
    std::string work = Residual;
    work.append(s);
    Residual.clear();
    std::string out(work.size(), '\0');
    char* o = out.data();
    for (size_t i = 0; i < work.size(); ++i) {
        const char c = work[i];
        if (c != kCR) {
            *o++ = c;
        } else if (i + 1 == work.size()) {
            Residual = std::string(1, kCR);
        } else if (work[i + 1] == kLF) {
            *o++ = kAM;
            // Skips the LF so that it is not copied as well.
            ++i;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string ConvBinToHex(std::string_view s) {
    const auto& pairs = hexPairs();
    std::string out(s.size() * 2, '\0');
    char* o = out.data();
    for (char c : s) {
        const char* pair = pairs[static_cast<unsigned char>(c)];
        *o++ = pair[0];
        *o++ = pair[1];
    }
    return out;
}

std::string ConvHexToBin(std::string_view s, std::string& Residual) {
    std::string work = Residual;
    work.append(s);
    Residual.clear();
    // An odd last digit is held back: residual 4 and part 1F join to 41F, giving byte 0x41 and
    // residual F.
    if (work.size() % 2 != 0) {
        Residual = work.substr(work.size() - 1);
        work.pop_back();
    }
    std::string out(work.size() / 2, '\0');
    for (size_t i = 0; i < work.size(); i += 2) {
        const int hi = hexDigitValue(work[i]);
        const int lo = hexDigitValue(work[i + 1]);
        // A pair holding any non-digit gives 0 instead of stopping, so the output stays exactly
        // half the digits read.
        out[i / 2] = static_cast<char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
    }
    return out;
}

std::string ConvBinToPick(std::string_view s) {
    const auto quoted = static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return isQuoted(static_cast<unsigned char>(c)); }));
    std::string out(s.size() + quoted, '\0');
    char* o = out.data();
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (isQuoted(b)) {
            *o++ = static_cast<char>(kPickEscape);
            *o++ = static_cast<char>(b - kPickEscape);
        } else {
            *o++ = c;
        }
    }
    return out;
}

std::optional<std::string> ConvPickToBin(std::string_view s, std::string& Residual) {
    std::string out(s.size(), '\0');
    char* o = out.data();
    // A non-empty residual means the previous part ended on an escape, whatever byte the residual
    // holds.
    bool escaped = !Residual.empty();
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (escaped) {
            // An escaped byte above 15 would pass 255 once 240 is added; returning here leaves
            // Residual untouched, because it is only assigned after the loop.
            if (b > 255 - kPickEscape)
                return std::nullopt;
            *o++ = static_cast<char>(b + kPickEscape);
            escaped = false;
        } else if (b == kPickEscape) {
            escaped = true;
        } else {
            *o++ = c;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    Residual = escaped ? std::string(1, static_cast<char>(kPickEscape)) : std::string();
    return out;
}

std::string ConvStrip(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (isQuoted(static_cast<unsigned char>(c)))
            c = '\x7F';
    return out;
}

std::optional<std::string> ConvDateToPick(double date) {
    // The bounds are widened by half a day so that a time of day on the first or last date can
    // still round into range; NaN and infinities fail isfinite before any comparison.
    if (!std::isfinite(date) || date < kFirstDate - 0.5 || date > kLastDate + 0.5)
        return std::nullopt;
    // nearbyint rounds halves to the even number in the default mode.
    const auto day = static_cast<int64_t>(std::nearbyint(date));
    // Example: 24838.25 rounds to 24838 and gives "1"; 24837.5 also rounds to the even 24838.
    return std::to_string(day - kPickDayZero);
}

std::optional<double> ConvPickToDate(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    size_t end = s.size();
    while (end > i && s[end - 1] == ' ')
        --end;
    bool negative = false;
    if (i < end && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == end)
        return std::nullopt;
    int64_t n = 0;
    for (; i < end; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        n = n * 10 + (s[i] - '0');
        // Checked after each digit, so a long run of digits cannot overflow n.
        if (n > 10'000'000) // far beyond the last date either way
            return std::nullopt;
    }
    // Example: " -1 " gives 24836, the day before Pick day 0; a lone sign or an empty text was
    // already refused at the i == end test.
    const double date = static_cast<double>(kPickDayZero + (negative ? -n : n));
    if (date < kFirstDate || date > kLastDate)
        return std::nullopt;
    return date;
}

void StrArrayAMtoCRLF(StrArray& d) {
    for (std::string& piece : d)
        piece = ConvAMtoCRLF(piece);
}

void StrArrayBinToHex(StrArray& d) {
    for (std::string& piece : d)
        piece = ConvBinToHex(piece);
}

void StrArrayBinToPick(StrArray& d) {
    for (std::string& piece : d)
        piece = ConvBinToPick(piece);
}

void StrArrayStrip(StrArray& d) {
    for (std::string& piece : d)
        piece = ConvStrip(piece);
}

void StrArrayCRLFtoAM(StrArray& d, std::string& Residual) {
    for (std::string& piece : d)
        piece = ConvCRLFtoAM(piece, Residual);
}

void StrArrayHexToBin(StrArray& d, std::string& Residual) {
    for (std::string& piece : d)
        piece = ConvHexToBin(piece, Residual);
}

bool StrArrayPickToBin(StrArray& d, std::string& Residual) {
    StrArray converted;
    converted.reserve(d.size());
    // Working on copies lets a bad escape leave both d and Residual exactly as they were.
    std::string residual = Residual;
    for (const std::string& piece : d) {
        std::optional<std::string> bytes = ConvPickToBin(piece, residual);
        if (!bytes)
            return false;
        converted.push_back(std::move(*bytes));
    }
    d = std::move(converted);
    Residual = std::move(residual);
    return true;
}

size_t StrArrayLen(const StrArray& d) {
    size_t n = 0;
    for (const std::string& piece : d)
        n += piece.size();
    return n;
}

void StrArrayGet(StrArray& s, StrArray& d, int64_t l) {
    d.clear();
    size_t wanted = l > 0 ? static_cast<size_t>(l) : 0;
    for (std::string& piece : s) {
        // Example: s {abc, de} with l 4 gives d {abc, d} and s {e}; an l of 0 or less takes no
        // characters from the first non-empty piece.
        if (piece.size() > wanted) {
            d.push_back(piece.substr(0, wanted));
            piece.erase(0, wanted);
            break;
        }
        wanted -= piece.size();
        d.push_back(std::move(piece));
        // Clearing the moved-from piece makes it empty for certain, which the scan for leading
        // empty pieces below relies on.
        piece.clear();
    }
    size_t first = 0;
    while (first < s.size() && s[first].empty())
        ++first;
    if (first < s.size())
        s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first));
}

std::string StrArrayJoin(const StrArray& d) {
    std::string out;
    // Reserving the total length first lets the pieces be appended without reallocating.
    out.reserve(StrArrayLen(d));
    for (const std::string& piece : d)
        out += piece;
    return out;
}

} // namespace zel::plan
