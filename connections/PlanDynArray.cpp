/*
 * Finds an element of a dynamic array by walking attribute, then value, then subvalue marks with
 * nthPart, each search kept inside the span found at the level above, and builds counting,
 * extraction, deletion and replacement on the resulting ElementPlace. DynExtract and DynDelete use
 * only the span. DynReplace also uses the missing-mark counts to pad the text, so that a new
 * element lands at the numbers asked for.
 */
#include "connections/PlanDynArray.h"

#include <algorithm>

namespace zel::plan {

namespace {

// Half-open offsets [begin, end) into the whole text, never into a substring.
struct Span {
    size_t begin;
    size_t end;
};

// The n-th (from 1) part of [within) split at mark, or how many parts it
// has when there are fewer than n.
struct Part {
    bool found;
    Span span;
    int64_t parts; // when not found: the number of parts there are
};

// The search is clipped at within.end by cutting s there, but the offsets stay relative to the
// whole text. Example: s "A|B" (| the mark), within the whole text, n 3: part 1 ends at the mark
// and begin becomes 2. Part 2 runs to the end, so the result is not found with parts 2.
Part nthPart(std::string_view s, Span within, char mark, int64_t n) {
    size_t begin = within.begin;
    int64_t index = 1;
    while (true) {
        const size_t hit = s.substr(0, within.end).find(mark, begin);
        const size_t end = hit == std::string_view::npos ? within.end : hit;
        if (index == n)
            return {true, {begin, end}, 0};
        if (hit == std::string_view::npos)
            return {false, {within.end, within.end}, index};
        begin = hit + 1;
        ++index;
    }
}

} // namespace

ElementPlace locateElement(std::string_view s, int32_t a1, int32_t a2, int32_t a3) {
    ElementPlace place;
    if (a1 < 1) {
        place.length = s.size();
        return place;
    }
    // Negative a2 and a3 count as 0, and a subvalue number is dropped when the whole attribute is
    // asked for.
    const int64_t value = std::max<int32_t>(a2, 0);
    const int64_t sub = value > 0 ? std::max<int32_t>(a3, 0) : 0;

    const Part attr = nthPart(s, {0, s.size()}, kAM, a1);
    if (!attr.found) {
        place.start = s.size();
        place.exists = false;
        // Example: the text "A" has one attribute, so attribute 3 gives parts 1 and two missing
        // attribute marks. A new attribute already starts with value 1 and subvalue 1, hence one
        // fewer value and subvalue mark than the numbers asked for.
        place.missingAM = a1 - attr.parts;
        place.missingVM = value > 0 ? value - 1 : 0;
        place.missingSVM = sub > 0 ? sub - 1 : 0;
        return place;
    }
    Span span = attr.span;
    if (value > 0) {
        const Part val = nthPart(s, span, kVM, value);
        if (!val.found) {
            // A missing value sits at the end of its attribute. Example: attribute "A]B" with
            // value 4 gives parts 2, so two value marks are missing.
            place.start = span.end;
            place.exists = false;
            place.missingVM = value - val.parts;
            place.missingSVM = sub > 0 ? sub - 1 : 0;
            return place;
        }
        span = val.span;
        if (sub > 0) {
            const Part sv = nthPart(s, span, kSVM, sub);
            if (!sv.found) {
                place.start = span.end;
                place.exists = false;
                place.missingSVM = sub - sv.parts;
                return place;
            }
            span = sv.span;
        }
    }
    place.start = span.begin;
    place.length = span.end - span.begin;
    return place;
}

// Each search restarts one past the last hit, which is what lets overlapping matches count.
int32_t Count(std::string_view s, std::string_view c) {
    if (c.empty())
        return static_cast<int32_t>(s.size());
    int32_t n = 0;
    for (size_t at = s.find(c); at != std::string_view::npos; at = s.find(c, at + 1))
        ++n;
    return n;
}

int32_t DCount(std::string_view s, std::string_view c) {
    return s.empty() ? 0 : Count(s, c) + 1;
}

std::string DynExtract(std::string_view s, int32_t a1, int32_t a2, int32_t a3) {
    const ElementPlace place = locateElement(s, a1, a2, a3);
    return std::string(s.substr(place.start, place.length));
}

std::string DynDelete(std::string_view s, int32_t a1, int32_t a2, int32_t a3) {
    // The delimiter removed with the element follows the level asked for, judged on the raw a2 and
    // a3 rather than the clamped ones.
    const char delim = (a2 != 0 && a3 != 0) ? kSVM : (a2 != 0 ? kVM : kAM);
    const ElementPlace place = locateElement(s, a1, a2, a3);
    if (!place.exists)
        return std::string(s);
    size_t from = place.start;
    size_t to = place.start + place.length;
    // Example: in "A^B^C", attribute 2 is offset 2, length 1, and the mark before it goes, leaving
    // "A^C". Attribute 1 has no mark before it, so the one after goes, leaving "B^C".
    if (from > 0 && s[from - 1] == delim)
        --from;
    else if (to < s.size() && s[to] == delim)
        ++to;
    std::string out(s.substr(0, from));
    out.append(s.substr(to));
    return out;
}

std::string DynReplace(std::string_view s, std::string_view a, int32_t a1, int32_t a2, int32_t a3) {
    // Any negative a1 appends, whatever a2 and a3 are. An empty text takes a as its only attribute
    // rather than gaining a leading mark.
    if (a1 < 0) {
        if (s.empty())
            return std::string(a);
        std::string out(s);
        out += kAM;
        out.append(a);
        return out;
    }
    if (a2 < 0 || a3 < 0) {
        // Append a value to the attribute, or a subvalue to the value.
        const bool value = a2 < 0;
        // Appending a value replaces the whole attribute (v 0), and appending a subvalue replaces
        // the whole value a2. The recursive calls carry no negative numbers, so they take the
        // locate path below.
        const int32_t v = value ? 0 : a2;
        const std::string x = DynExtract(s, a1, v, 0);
        // An empty element takes a as it is, with no leading mark.
        if (x.empty())
            return DynReplace(s, a, a1, v, 0);
        std::string joined = x;
        joined += value ? kVM : kSVM;
        joined.append(a);
        return DynReplace(s, joined, a1, v, 0);
    }
    const ElementPlace place = locateElement(s, a1, a2, a3);
    // The missing marks go before a in the order attribute, value, subvalue. Example: "A" with a1
    // 2 and a2 2 lacks one attribute mark and one value mark, giving "A^]x", where x is value 2 of
    // attribute 2.
    std::string out(s.substr(0, place.start));
    out.append(static_cast<size_t>(place.missingAM), kAM);
    out.append(static_cast<size_t>(place.missingVM), kVM);
    out.append(static_cast<size_t>(place.missingSVM), kSVM);
    out.append(a);
    out.append(s.substr(place.start + place.length));
    return out;
}

} // namespace zel::plan
