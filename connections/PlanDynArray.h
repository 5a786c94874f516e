// Dynamic arrays of a Pick host: a text whose attributes are separated by
// the attribute mark (byte 254), an attribute's values by the value mark
// (byte 253) and a value's subvalues by the subvalue mark (byte 252).
// Counting, extracting, deleting and replacing elements, as pure functions
// on bytes.
//
// Positions are numbered from 1. A value number of 0 means the whole
// attribute, a subvalue number of 0 the whole value; a subvalue number
// counts only when the value number is not 0.
//
// Our locate rule (locateElement), which every other function here uses:
// - an attribute number below 1 names the whole text;
// - an empty text holds one empty attribute, an attribute one value and a
//   value one subvalue: a text of n attribute marks has n + 1 attributes,
//   and likewise below;
// - value and subvalue numbers below 1 are taken as 0 (the whole);
// - an element that exists is its characters between the marks around it,
//   marks excluded;
// - an element that does not exist sits, with no characters, at the end of
//   the deepest enclosing element that does exist (the end of the text when
//   the attribute is missing), and the locate reports how many attribute,
//   value and subvalue marks are missing before it: the marks that a
//   replacement must insert, in the order attribute, value, subvalue, so
//   that the new element lands at the numbers asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::plan {

inline constexpr char kAM = '\xFE';
inline constexpr char kVM = '\xFD';
inline constexpr char kSVM = '\xFC';

struct ElementPlace {
    size_t start = 0;  // offset of the element's first character
    size_t length = 0; // its characters
    bool exists = true;
    // Marks missing before the element (all 0 when it exists).
    int64_t missingAM = 0;
    int64_t missingVM = 0;
    int64_t missingSVM = 0;
};

ElementPlace locateElement(std::string_view s, int32_t a1, int32_t a2, int32_t a3);

// Occurrences of c in s, overlapping ones included ("AAA" holds "AA"
// twice); an empty c counts every character.
int32_t Count(std::string_view s, std::string_view c);
// 0 for an empty s, else Count + 1.
int32_t DCount(std::string_view s, std::string_view c);

std::string DynExtract(std::string_view s, int32_t a1, int32_t a2, int32_t a3);
// s without the element and one of its delimiters (the one before it when
// there is one, else the one after). A missing element deletes nothing.
std::string DynDelete(std::string_view s, int32_t a1, int32_t a2, int32_t a3);
// s with the element replaced by a. A negative a1 appends an attribute, a
// negative a2 a value to attribute a1, a negative a3 a subvalue to value a2.
// An element beyond the end is reached by inserting the missing marks.
std::string DynReplace(std::string_view s, std::string_view a, int32_t a1, int32_t a2, int32_t a3);

} // namespace zel::plan
