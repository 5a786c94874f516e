// Sheets, names and cells of the workbook model.
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

namespace {

using namespace zel::workbook;

// Collects the sheet names in index order, so a test can compare the whole tab order in one
// assertion.
std::vector<std::string> sheetNames(const Workbook& b) {
    std::vector<std::string> out;
    for (size_t i = 0; i < b.sheetCount(); ++i)
        out.push_back(b.sheet(i).name());
    return out;
}

TEST(Sheets, ANewWorkbookHoldsThreeSheetsTheFirstActive) {
    auto b = Workbook::createNew();
    EXPECT_EQ(sheetNames(*b), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    // The active sheet is compared by address, so this checks identity with sheet 0 and not just
    // an equal name.
    EXPECT_EQ(b->activeSheet(), &b->sheet(0));
    // A workbook made by createNew starts with an empty full name.
    EXPECT_TRUE(b->fullName().empty());
}

TEST(Sheets, AddInsertsBeforeTheActiveSheetAndActivatesIt) {
    auto b = Workbook::createNew();
    // Sheet4 goes in at index 0 because Sheet1 is active, and the default number continues after
    // the three existing sheets.
    Worksheet* s4 = b->addSheet();
    ASSERT_NE(s4, nullptr);
    EXPECT_EQ(sheetNames(*b), (std::vector<std::string>{"Sheet4", "Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(b->activeSheet(), s4);

    // findSheet matches "sheet3" to "Sheet3" without regard to case. Activating it makes the next
    // add land at index 3, just before it.
    b->activate(*b->findSheet("sheet3"));
    Worksheet* s5 = b->addSheet();
    EXPECT_EQ(sheetNames(*b),
              (std::vector<std::string>{"Sheet4", "Sheet1", "Sheet2", "Sheet5", "Sheet3"}));
    EXPECT_EQ(b->activeSheet(), s5);

    // A default name already taken (without case) is passed over.
    ASSERT_TRUE(b->sheet(0).rename("SHEET6"));
    // Sheet5 exists and the renamed first sheet now holds "SHEET6", which counts as Sheet6 when
    // case is ignored, so the default name goes on to Sheet7.
    b->addSheet();
    ASSERT_TRUE(b->activeSheet());
    EXPECT_EQ(b->activeSheet()->name(), "Sheet7");
}

TEST(Sheets, RefusedRenamesLeaveTheNameAsItWas) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    struct {
        std::string name;
        bool taken;
    } rows[] = {
        {"SHEET1", true}, // its own name in another case
        {"Sales 2024", true},
        {std::string(31, 'x'), true},
        {std::string(31, 'y') + "z", false}, // 32 characters
        {"", false},
        {"a[b", false},
        {"a]b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a/b", false},
        {"a\\b", false},
        {"'quoted", false},
        {"quoted'", false},
        {"O'Brien", true},
        {"sheet2", false}, // another sheet's name without regard to case
        {"Ümlaut Ä", true},
        {"ümlaut ä", true},
    };
    for (const auto& r : rows) {
        // The name is read again on each row because accepted rows change it. A refused row must
        // leave whatever the last accepted row set.
        const std::string before = s.name();
        EXPECT_EQ(s.rename(r.name), r.taken) << r.name;
        EXPECT_EQ(s.name(), r.taken ? r.name : before) << r.name;
    }
    // Case folding covers the Windows-1252 letters: "ümlaut ä" was its own
    // name, but another sheet may not take it in capitals.
    EXPECT_FALSE(b->sheet(1).rename("ÜMLAUT Ä"));
}

// Control characters are removed from sheet, chart and table names, as the
// spreadsheet program does; "History" is its own.
TEST(Sheets, NamesAreTakenWithoutControlCharactersAndHistoryIsRefused) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // The control characters, the tab among them, are stripped before the name is checked, so "ab"
    // is what gets stored.
    ASSERT_TRUE(s.rename("a\x01\x02"
                         "b\t"));
    EXPECT_EQ(s.name(), "ab");
    // Lookup strips control characters and ignores case in the same way, so "a\x1bB" finds the
    // sheet now named "ab".
    EXPECT_EQ(b->findSheet("a\x1b"
                           "B"),
              &s);
    EXPECT_FALSE(b->sheet(1).rename("\x0b"
                                    "ab")); // that is the first sheet's name now
    // Once its control characters are stripped this name is empty, and an empty name is refused.
    EXPECT_FALSE(b->sheet(1).rename("\x01\x02"));
    // The reserved name is refused in any case, and also when control characters hide inside it.
    for (const char* reserved : {"History", "history", "HISTORY", "Hist\x01ory"})
        EXPECT_FALSE(b->sheet(1).rename(reserved)) << reserved;
    EXPECT_EQ(b->sheet(1).name(), "Sheet2");
    // Only the bare reserved word is refused, so a longer name that starts with it is accepted.
    EXPECT_TRUE(b->sheet(1).rename("History 2"));
    // sheetNameFault returns the reason a name would be refused, as a sentence, and gives no
    // reason for a plain name.
    EXPECT_EQ(Workbook::sheetNameFault("History"), "spreadsheet programs keep it for themselves");
    EXPECT_EQ(Workbook::sheetNameFault("a\x01"), "it holds control characters");
    EXPECT_EQ(Workbook::sheetNameFault(""), "it is empty");
    EXPECT_EQ(Workbook::sheetNameFault("Plain"), "");

    ChartSheet* chart = b->addChart();
    ASSERT_NE(chart, nullptr);
    // The vertical tab and escape are stripped, leaving "c".
    EXPECT_TRUE(b->renameChart(*chart, "c\x0b\x1b"));
    EXPECT_EQ(chart->name, "c");
    EXPECT_EQ(b->findChart("\x1b"
                           "C"),
              chart);
    EXPECT_FALSE(b->renameChart(*chart, "HISTORY"));
    // Sheets and charts share one set of names, so "c\x02" strips to the chart's "c" and is
    // refused.
    EXPECT_FALSE(s.rename("c\x02")); // the chart's name

    // A pivot table's name loses them too; a name of nothing else gives
    // way to the default.
    PivotRefusal why = PivotRefusal::None;
    s.setData({0, 0}, "K");
    s.setData({1, 0}, "x");
    // The source area is rows 0 to 1 of column 0, a header "K" over one value "x".
    auto cache = PivotTable::copySource(s, {0, 0, 1, 0}, why);
    ASSERT_TRUE(cache);
    EXPECT_EQ(b->addPivot("p\x1bq", s, *cache).name(), "pq");
    EXPECT_EQ(b->addPivot("\x01", s, *cache).name(), "PivotTable1");

    // A text constant cannot hold them in the file; a reference never does.
    EXPECT_FALSE(b->addName("Note", "a\x01"
                                    "b"));
    EXPECT_TRUE(b->addName("Note", "a b"));
    // A reference that holds a control character is refused like a text constant.
    EXPECT_FALSE(b->addName("Ref", "=ab!$A$1\x01"));
}

TEST(Names, RangeResolvesSheetAndWorkbookNames) {
    auto b = Workbook::createNew();
    Worksheet& s1 = b->sheet(0);
    Worksheet& s2 = b->sheet(1);
    // Area values read {first row, first column, last row, last column}, zero-based, so $B$2:$C$4
    // becomes {1, 1, 3, 2}.
    ASSERT_TRUE(b->addName("Total", "=Sheet1!$B$2:$C$4")); // workbook-level
    ASSERT_TRUE(b->addName("Local", "=Sheet2!$D$5", &s2)); // sheet-level
    ASSERT_TRUE(b->addName("Total", "=Sheet2!$A$1", &s2)); // shadows it on Sheet2
    ASSERT_TRUE(b->addName("Quoted", "='Sheet1'!$E$1"));

    EXPECT_EQ(s1.range("Total"), (Area{1, 1, 3, 2}));
    EXPECT_EQ(s1.range("total"), (Area{1, 1, 3, 2}));
    EXPECT_EQ(s2.range("Local"), (Area{4, 3, 4, 3}));
    // Sheet2's own "Total" wins over the workbook-level one of the same name when looked up from
    // Sheet2.
    EXPECT_EQ(s2.range("Total"), (Area{0, 0, 0, 0})); // the sheet's own first
    EXPECT_EQ(s2.range("Sheet2!Local"), (Area{4, 3, 4, 3}));
    EXPECT_EQ(s1.range("Quoted"), (Area{0, 4, 0, 4}));
    EXPECT_EQ(s1.range("B3"), (Area{2, 1, 2, 1}));
    EXPECT_EQ(s1.range("Sheet1!B3"), (Area{2, 1, 2, 1}));
    EXPECT_EQ(s1.range("'Sheet1'!B3:C4"), (Area{2, 1, 3, 2}));

    // Where Excel raises an error there is nothing.
    EXPECT_FALSE(s1.range("Local"));     // another sheet's own name
    // range returns an area only on the sheet it is called on. "Quoted" points at Sheet1, so
    // Sheet2 gets nothing.
    EXPECT_FALSE(s2.range("Quoted"));    // refers to another sheet
    EXPECT_FALSE(s1.range("Sheet2!B3")); // another sheet's cell
    EXPECT_FALSE(s1.range("Nowhere"));
    EXPECT_FALSE(s1.range(""));
    // A sheet prefix with no cell after it resolves to nothing.
    EXPECT_FALSE(s1.range("Sheet1!"));
}

TEST(Names, ExcelsRulesForNames) {
    auto b = Workbook::createNew();
    struct {
        std::string name;
        bool taken;
    } rows[] = {
        {"Sales", true},
        {"_private", true},
        {"\\back", true},
        {"a.b?c", true},
        {"Année", true},
        {"XFE1", true},
        {"Total2024x", true},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"", false},
        {"1st", false},
        {"a b", false},
        {"a-b", false},
        {"A1", false},
        {"xfd100", false},
        {"R", false},
        {"c", false},
        {"R1C1", false},
        {"RC", false},
        {".dot", false},
        {"?q", false},
    };
    // Every row gets a valid reference, so only the name decides. XFE1 is taken because XFE lies
    // past the last column, XFD, while xfd100 and the R1C1 forms would read as cell addresses.
    for (const auto& r : rows)
        EXPECT_EQ(b->addName(r.name, "=Sheet1!$A$1"), r.taken) << r.name;
    // An empty reference is refused, and so is a formula with an unclosed parenthesis. Text
    // without a leading "=" is stored as a constant.
    EXPECT_FALSE(b->addName("Empty", ""));
    EXPECT_FALSE(b->addName("Broken", "=SUM(A1"));
    EXPECT_TRUE(b->addName("Constant", "just text"));
}

TEST(Names, AddingAnExistingNameReplacesItsReference) {
    auto b = Workbook::createNew();
    ASSERT_TRUE(b->addName("Data", "=Sheet1!$A$1"));
    ASSERT_TRUE(b->addName("DATA", "=Sheet1!$B$2"));
    // Names match without regard to case, so "DATA" replaces the entry. The stored spelling stays
    // the first one, "Data".
    ASSERT_EQ(b->names().size(), 1u);
    EXPECT_EQ(b->names()[0].refersTo, "=Sheet1!$B$2");
    EXPECT_EQ(b->names()[0].name, "Data");
}

TEST(Names, ReferencesFollowARenamedSheet) {
    auto b = Workbook::createNew();
    ASSERT_TRUE(b->addName("Data", "=Sheet1!$A$1:$B$2"));
    ASSERT_TRUE(b->addName("Other", "=Sheet2!$A$1"));
    ASSERT_TRUE(b->sheet(0).rename("Q1 Sales"));
    // The new sheet name holds a space, so the reference is rewritten in quotes. Names on other
    // sheets keep their text.
    EXPECT_EQ(b->names()[0].refersTo, "='Q1 Sales'!$A$1:$B$2");
    EXPECT_EQ(b->names()[1].refersTo, "=Sheet2!$A$1");
    EXPECT_EQ(b->sheet(0).range("Data"), (Area{0, 0, 1, 1}));
}

TEST(Cells, OverwritesClearsAndKeepsOrder) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // CellRef is {row, column}, so {5, 2} is C6. "12" is stored as a number and "=A1*2" as a
    // formula without its "=".
    s.setData({5, 2}, "later");
    s.setData({0, 3}, "12");
    s.setData({0, 1}, "first");
    s.setEntry({2, 0}, "=A1*2");
    s.setData({0, 1}, "again"); // overwrite
    s.setData({9, 9}, "x");
    // Clearing the only cell at {9, 9} removes it, so neither the cell count nor the used area
    // includes it.
    s.clear({9, 9, 9, 9});
    EXPECT_EQ(s.cell({0, 1}), CellValue::ofText("again"));
    EXPECT_EQ(s.cell({0, 3}), CellValue::ofNumber(12));
    EXPECT_EQ(s.cell({2, 0}), CellValue::ofFormula("A1*2"));
    EXPECT_EQ(s.cell({9, 9}), CellValue::empty());
    EXPECT_EQ(s.cellCount(), 4u);
    EXPECT_EQ(b->cellsHeld(), 4u);
    EXPECT_EQ(s.usedArea(), (Area{0, 0, 5, 3}));
    std::vector<std::string> order;
    // forEachCell visits cells row by row and left to right within a row, whatever order they were
    // written in.
    s.forEachCell([&](CellRef at, const Worksheet::CellView&) { order.push_back(cellName(at)); });
    EXPECT_EQ(order, (std::vector<std::string>{"B1", "D1", "A3", "C6"}));
    // A refused entry keeps what the cell held.
    EXPECT_EQ(s.setEntry({0, 1}, "=SUM("), WriteStatus::Refused);
    EXPECT_EQ(s.cell({0, 1}), CellValue::ofText("again"));
    // Rows are zero-based, so kMaxRows is one past the last row and the write is refused.
    EXPECT_EQ(s.put({kMaxRows, 0}, CellValue::ofNumber(1)), WriteStatus::Refused);
}

TEST(Cells, TextBeyondTheCellLimitIsCutWithANotice) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    EXPECT_EQ(s.setData({0, 0}, std::string(kMaxCellCharacters, 'a')), WriteStatus::Written);
    EXPECT_EQ(s.setData({1, 0}, std::string(kMaxCellCharacters + 1, 'b')), WriteStatus::Cut);
    EXPECT_TRUE(s.cell({1, 0}).text == std::string(kMaxCellCharacters, 'b'));
    // Characters, not bytes, and a NUL costs what its escape costs in the file.
    EXPECT_EQ(s.setData({2, 0}, std::string(kMaxCellCharacters, 'a') + "\xC3\xA9"),
              WriteStatus::Cut);
    // The two extra bytes push past the character limit and are dropped, leaving exactly
    // kMaxCellCharacters bytes of 'a'.
    EXPECT_EQ(s.cell({2, 0}).text.size(), kMaxCellCharacters);
    EXPECT_EQ(s.setData({3, 0}, std::string(kMaxCellCharacters - 7, 'a') + '\0' + "z"),
              WriteStatus::Cut);
    const std::string kept = s.cell({3, 0}).text;
    // The NUL is charged 7 characters. With kMaxCellCharacters - 7 'a's it fills the limit
    // exactly, so the NUL is kept and 'z' is cut, leaving kMaxCellCharacters - 6 bytes.
    EXPECT_EQ(kept.size(), kMaxCellCharacters - 6);
    EXPECT_EQ(kept.back(), '\0');
    // The three cut cells, A2 to A4, give one combined notice that names the first of them. Taking
    // the notices empties the list.
    const Notices n = b->takeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_NE(n[0].find("3 cells of sheet \"Sheet1\""), std::string::npos) << n[0];
    EXPECT_NE(n[0].find("32,767"), std::string::npos) << n[0];
    EXPECT_NE(n[0].find("first: A2"), std::string::npos) << n[0];
    EXPECT_TRUE(b->takeNotices().empty());
}

TEST(Cells, OverwrittenTextDoesNotPileUp) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    const std::string big(30000, 'q');
    for (int i = 0; i < 2000; ++i) // 60 MB written over one cell
        s.setData({0, 0}, big + std::to_string(i));
    EXPECT_EQ(s.cell({0, 0}).text, big + "1999");
    // Only the last value's bytes stay counted: 30000 'q's plus "1999" is 30004.
    EXPECT_EQ(b->textBytesHeld(), big.size() + 4);
}

TEST(Cells, AutoFitSizesColumnsByTheirWidestTextAndRowsByLines) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    s.setData({0, 0}, "a short one");
    s.setData({1, 0}, "a much longer text than that");
    s.setData({0, 1}, "1");
    s.setData({0, 2}, "WWWWWWWWWW");
    s.setData({0, 3}, "iiiiiiiiii");
    s.setData({2, 4}, "one\ntwo\nthree");
    s.setColumnWidth(5, 20);
    s.autoFitColumns({0, 0, kMaxRows - 1, 5});
    ASSERT_TRUE(s.columnWidth(0) && s.columnWidth(1) && s.columnWidth(2) && s.columnWidth(3));
    // Column 0's widest text has 28 characters, and the measured width must fall between 18 and 28
    // units.
    EXPECT_GT(*s.columnWidth(0), 18); // 28 characters of the default font
    EXPECT_LT(*s.columnWidth(0), 28);
    EXPECT_LT(*s.columnWidth(1), 2);
    EXPECT_GT(*s.columnWidth(2), *s.columnWidth(3) * 2); // wide letters, narrow letters
    // Column 5 has no cells in the fitted area, so its earlier width of 20 stays.
    EXPECT_EQ(s.columnWidth(5), 20.0);                   // no cells: kept as it was
    s.autoFitRows({0, 0, 2, kMaxColumns - 1});
    // Row 2's three lines give 45, which is 15 per line. Row 0 holds only one-line text and gets
    // no explicit height.
    EXPECT_EQ(s.rowHeight(2), 45.0);
    EXPECT_FALSE(s.rowHeight(0));
}

TEST(Workbook, HoldsAtMostItsBoundOfSheets) {
    auto b = Workbook::createNew();
    while (b->sheetCount() < kMaxSheets)
        ASSERT_NE(b->addSheet(), nullptr);
    // Once kMaxSheets sheets exist, addSheet returns null instead of adding one.
    EXPECT_EQ(b->addSheet(), nullptr);
}

} // namespace
