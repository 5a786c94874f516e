/*
 * Splits a definition line into tags from the front. Each ParseNextTag call either clears the line
 * or leaves it starting at a later "<", so repeated calls always shorten it until it is empty.
 */
#include "spreadsheet/DefinitionTags.h"

#include <algorithm>

namespace zel::sheet {

// For the line "ab<Cell Range=A1>hello<x>", the tag's name is "Cell", its attributes "Range=A1"
// and its text "hello", and the line becomes "<x>".
DefinitionTag ParseNextTag(std::string& line) {
    DefinitionTag tag;
    const size_t open = line.find('<');
    if (open == std::string::npos) {
        // Nothing starts a tag: the line is used up.
        line.clear();
        return tag;
    }
    std::string_view rest(line);
    rest.remove_prefix(open);
    std::string tagText;
    const size_t close = rest.find('>');
    std::string_view inside = close == std::string_view::npos ? rest : rest.substr(0, close);
    tagText.reserve(inside.size());
    for (char c : inside)
        if (c != '<' && c != '>')
            tagText += c;
    // With no ">", the rest of the line is all tag, so the text comes out empty.
    rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);

    const size_t next = rest.find('<');
    tag.text = std::string(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);

    // Only the first space splits the name from the attributes; any later spaces stay in the
    // attribute text.
    const size_t space = tagText.find(' ');
    if (space == std::string::npos) {
        tag.name = std::move(tagText);
    } else {
        tag.name = tagText.substr(0, space);
        tag.attributes = tagText.substr(space + 1);
    }
    line = std::string(rest);
    return tag;
}

std::string GetAttributeValue(std::string_view attributes, std::string_view name) {
    std::string key(name);
    key += '=';
    const size_t at = attributes.find(key);
    if (at == std::string_view::npos)
        return {};
    std::string_view value = attributes.substr(at + key.size());
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    char end = ' ';
    // For the attributes "Range= 'A1:B2' x", the leading space is skipped and the quote sets the
    // end, which gives A1:B2.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        end = value.front();
        value.remove_prefix(1);
    }
    return std::string(value.substr(0, value.find(end)));
}

} // namespace zel::sheet
