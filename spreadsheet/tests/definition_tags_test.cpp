// The definition's tag reader: tags, attributes and element text taken
// from one line as the interpreter sees them.
#include "spreadsheet/DefinitionTags.h"
#include "spreadsheet/FormulaShift.h"

#include <gtest/gtest.h>

#include <vector>

using zel::sheet::GetAttributeValue;
using zel::sheet::ParseNextTag;
using zel::sheet::shiftFormula;

namespace {

struct Taken {
    std::string name, attributes, text;
    bool operator==(const Taken&) const = default;
};

// Every tag of the line, as the interpreter's loop takes them.
std::vector<Taken> allTags(std::string line) {
    std::vector<Taken> out;
    while (!line.empty()) {
        auto t = ParseNextTag(line);
        out.push_back({t.name, t.attributes, t.text});
    }
    return out;
}

TEST(ParseNextTag, TakesTagsAttributesAndTextFromOneLine) {
    struct Case {
        const char* line;
        std::vector<Taken> tags;
    };
    const Case cases[] = {
        {"<cell Name=A1>42</cell>", {{"cell", "Name=A1", "42"}, {"/cell", "", ""}}},
        {"<cell Name=A1>1</cell><cell Name=A2>2</cell>",
         {{"cell", "Name=A1", "1"},
          {"/cell", "", ""},
          {"cell", "Name=A2", "2"},
          {"/cell", "", ""}}},
        // Text before the first "<" is dropped.
        {"junk <sheet Name=S>", {{"sheet", "Name=S", ""}}},
        // A tag left open runs to the end of the line, its "<" removed.
        {"<cell Name=A1", {{"cell", "Name=A1", ""}}},
        {"<<cell>x", {{"cell", "", "x"}}},
        // A slash after the name makes another name; after a space it is
        // attribute text.
        {"<sheet/>", {{"sheet/", "", ""}}},
        {"<sheet />", {{"sheet", "/", ""}}},
        // A line without "<" holds no tag.
        {"just text", {{"", "", ""}}},
        {"<>", {{"", "", ""}}},
        {"<cell Name=A1>a > b", {{"cell", "Name=A1", "a > b"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allTags(c.line), c.tags) << c.line;
}

TEST(GetAttributeValue, ReadsValuesAsTheDefinitionWritesThem) {
    struct Case {
        const char* attributes;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Name=A1 Formula=B1", "Name", "A1"},
        {"Name=\"Q1 Sales\" Save=true", "Name", "Q1 Sales"},
        {"Name='it''s'", "Name", "it"},
        {"Save=true Name=x", "Save", "true"},
        {"Save=  'TRUE'", "Save", "TRUE"},
        // Searched anywhere: Range also matches the end of NameRange.
        {"NameRange=Totals Range=A1:B2", "Range", "Totals"},
        {"Range=A1:B2 NameRange=Totals", "Range", "A1:B2"},
        // Matched case-sensitively, and only when "=" follows directly.
        {"name=A1", "Name", ""},
        {"Name =A1", "Name", ""},
        // Without a closing quote or space, the value runs to the end.
        {"Name=\"open value", "Name", "open value"},
        {"Formula==SUM(A1:A3)", "Formula", "=SUM(A1:A3)"},
        {"Name=", "Name", ""},
        {"", "Name", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetAttributeValue(c.attributes, c.name), c.value)
            << c.attributes << " / " << c.name;
}

TEST(ShiftFormula, MovesRelativePartsOnly) {
    struct Case {
        const char* formula;
        int rows, cols;
        const char* shifted;
    };
    const Case cases[] = {
        {"=A1*2", 1, 0, "=A2*2"},
        {"=SUM(A1:B2)", 2, 1, "=SUM(B3:C4)"},
        {"=$A$1+A$1+$A1", 3, 3, "=$A$1+D$1+$A4"},
        {"=\"A1\"&A1", 1, 0, "=\"A1\"&A2"},
        {"='Sheet 1'!B2", 0, 1, "='Sheet 1'!C2"},
        {"=Sheet1!B2", 1, 0, "=Sheet1!B3"},
        // Function names and defined names are not references.
        {"=LOG10(A1)+ATAN2(1,2)+Sales2020", 1, 0, "=LOG10(A2)+ATAN2(1,2)+Sales2020"},
        {"=XFD1", 0, 1, "=#REF!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shiftFormula(c.formula, c.rows, c.cols), c.shifted) << c.formula;
}

} // namespace
