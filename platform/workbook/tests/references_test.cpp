// A1 references: parsing, writing and sheet names.
#include "platform/workbook/References.h"

#include <gtest/gtest.h>

namespace {

using namespace zel::workbook;

// Each row pairs a text with the area parseArea must give, or none where it must refuse the text.
// The rows show the Area fields as top row, left column, bottom row and right column: "C4:A1"
// gives rows 0 to 3 and columns 0 to 2 whichever corner comes first, and "B:D" spans all 1,048,576
// rows.
TEST(References, ParsesAddressesOfTheSheet) {
    const std::optional<Area> none;
    struct {
        const char* text;
        std::optional<Area> area;
    } rows[] = {
        {"A1", Area{0, 0, 0, 0}},
        {"b2", Area{1, 1, 1, 1}},
        {"$C$3", Area{2, 2, 2, 2}},
        {"A$1:$B2", Area{0, 0, 1, 1}},
        {"C4:A1", Area{0, 0, 3, 2}}, // corners in any order
        {"XFD1048576", Area{1048575, 16383, 1048575, 16383}},
        {"B:D", Area{0, 1, 1048575, 3}},
        {"$2:$3", Area{1, 0, 2, 16383}},
        {"XFE1", none},
        {"A1048577", none},
        {"A0", none},
        {"A01", none},
        {"1A", none},
        {"A1:", none},
        {"A1:B", none},
        {"A", none},
        {"3", none},
        {"A1B2", none},
        {"", none},
        {"A1,B2", none},
    };
    for (const auto& r : rows)
        EXPECT_EQ(parseArea(r.text), r.area) << r.text;
}

TEST(References, WritesColumnsCellsAndAreas) {
    EXPECT_EQ(columnName(0), "A");
    EXPECT_EQ(columnName(25), "Z");
    EXPECT_EQ(columnName(26), "AA");
    // Column names count in bijective base 26. The 26 one-letter names and the 676 two-letter ones
    // fill indices 0 to 701, so 701 is "ZZ" and 702 is the first three-letter name.
    EXPECT_EQ(columnName(701), "ZZ");
    EXPECT_EQ(columnName(702), "AAA");
    // XFD counts as 24·676 + 6·26 + 4 = 16,384, so index 16383 is the last column a sheet has.
    EXPECT_EQ(columnName(16383), "XFD");
    EXPECT_EQ(areaName({0, 0, 3, 1}), "A1:B4");
    EXPECT_EQ(areaName({4, 2, 4, 2}, true), "$C$5");
    EXPECT_EQ(referenceFormula("Sheet1", {0, 0, 1, 1}), "=Sheet1!$A$1:$B$2");
    // A sheet name with a space is quoted in the formula; a plain one like Sheet1 is not.
    EXPECT_EQ(referenceFormula("Q1 Sales", {0, 0, 0, 0}), "='Q1 Sales'!$A$1");
}

TEST(References, QuotesSheetNamesOnlyWhereNeeded) {
    struct {
        const char* sheet;
        const char* quoted;
    } rows[] = {
        {"Sheet1", "Sheet1"},      {"Data_2024", "Data_2024"}, {"Q1 Sales", "'Q1 Sales'"},
        {"O'Brien", "'O''Brien'"}, {"2024", "'2024'"},         {"A1", "'A1'"},
        {"R1C1", "'R1C1'"},        {"Café", "'Café'"},         {"a-b", "'a-b'"},
    };
    // Each quoted form must split back to its sheet name and the rest, reading a doubled quote as
    // one, so quoting and splitting undo each other.
    for (const auto& r : rows) {
        EXPECT_EQ(quoteSheetName(r.sheet), r.quoted) << r.sheet;
        const std::string reference = std::string(r.quoted) + "!A1";
        auto back = splitSheet(reference);
        ASSERT_TRUE(back && back->sheet) << r.quoted;
        EXPECT_EQ(*back->sheet, r.sheet);
        EXPECT_EQ(back->rest, "A1");
    }
    // Three texts are refused: a quote left open, an empty quoted name and an empty name before
    // the mark. A text without a sheet still splits, with no sheet.
    EXPECT_FALSE(splitSheet("'open!A1"));
    EXPECT_FALSE(splitSheet("''!A1"));
    EXPECT_FALSE(splitSheet("!A1"));
    EXPECT_FALSE(splitSheet("A1")->sheet);
}

TEST(References, TellsTextThatReadsAsACell) {
    // Texts in either the A1 or the R1C1 style count, down to a lone R or C and an R with no row
    // number.
    for (const char* yes : {"A1", "xfd1", "R", "c", "R1C1", "rc", "R2", "C10", "R1C"})
        EXPECT_TRUE(readsAsCellReference(yes)) << yes;
    for (const char* no : {"XFE1", "Sales", "A", "RC1x", "R1C1A", "A1:B2", "Total2024x"})
        EXPECT_FALSE(readsAsCellReference(no)) << no;
}

} // namespace
