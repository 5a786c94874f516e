// Small UTF-8 helpers of the workbook layer: the model holds text as UTF-8
// (host bytes are decoded from Windows-1252 before they reach it), while
// the file format's limits and Excel's name rules count characters and
// compare names without case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::workbook::text {

// The number of characters (code points) in well-formed UTF-8; a byte that
// does not start a sequence counts as one character.
size_t characterCount(std::string_view utf8);

// The longest prefix of at most `maxCharacters` characters, never ending
// inside a sequence.
std::string_view firstCharacters(std::string_view utf8, size_t maxCharacters);

// The characters the file format escapes as "_xHHHH_" cost that many
// characters in a cell: NUL (the writer's strings end at NUL) and a literal
// "_xHHHH_" in the text (which must itself be escaped to survive). This is
// the length the cell limit is measured in.
size_t storedLength(std::string_view utf8);

// The longest prefix whose stored length is at most `limit`.
std::string_view fitStoredLength(std::string_view utf8, size_t limit);

// Text for the writer: NUL and literal "_xHHHH_" escaped as the format
// does; the writer escapes the other control characters itself.
std::string escapeForWriter(std::string_view utf8);

// Text read from a package: every "_xHHHH_" escape turned back into its
// character, two that escape a surrogate pair into the one character the
// pair stands for. An escape of what XML text cannot hold (a surrogate
// alone, U+FFFE, U+FFFF) becomes U+FFFD, and `lost` is set.
std::string unescapeFromPackage(std::string_view utf8, bool* lost = nullptr);

// Names compared as Excel compares sheet and defined names: without case
// for ASCII and the Latin letters of Windows-1252.
bool equalNoCase(std::string_view a, std::string_view b);
std::string foldCase(std::string_view utf8);

// The UTF-8 form of one code point.
void appendCodePoint(std::string& out, char32_t cp);

// A count as the user reads it: "16,384".
std::string grouped(unsigned long long n);

} // namespace zel::workbook::text
