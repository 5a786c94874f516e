// The tag reader of workbook definitions. A definition is read line by
// line, not by an XML parser: a tag is "<", a name, optionally a space and
// attributes, and ">"; the text after it up to the next "<" is the
// element's text. Tags are neither nested nor matched.
#pragma once

#include <string>
#include <string_view>

namespace zel::sheet {

struct DefinitionTag {
    std::string name; // as written; callers lower-case it
    std::string attributes;
    std::string text;
};

// Takes the next tag from the line: whatever stands before the first "<"
// is dropped, the tag runs to the first ">" (or the end of the line, with
// every "<" and ">" in it removed), its text up to the next "<". `line`
// keeps the rest, from that "<" on.
DefinitionTag ParseNextTag(std::string& line);

// One attribute's value: the first place where `name` and "=" stand
// (matched case-sensitively anywhere, so "Range" also finds the end of
// "NameRange" when that comes first), then spaces, then a value in double
// or single quotes or up to the next space; without its closing quote or
// space it runs to the end. Empty when the name is not there.
std::string GetAttributeValue(std::string_view attributes, std::string_view name);

} // namespace zel::sheet
