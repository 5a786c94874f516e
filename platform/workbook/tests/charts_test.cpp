// Chart sheets: where they go among the sheets, the series they draw from
// a range or from a pivot table, and the package they are saved in, read
// back part by part.
#include "platform/workbook/NumberFormats.h"
#include "platform/workbook/Pivot.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zel::workbook;
using namespace workbooktest;

// Lists every tab in tab order, a worksheet by its name and a chart sheet as "chart " plus its
// name, so one vector shows how the two kinds interleave. A tab without a worksheet is read as a
// chart sheet.
std::vector<std::string> tabNames(const Workbook& b) {
    std::vector<std::string> out;
    for (size_t i = 0; i < b.tabCount(); ++i)
        out.push_back(b.tab(i).sheet ? b.tab(i).sheet->name() : "chart " + b.tab(i).chart->name);
    return out;
}

// Writes each non-empty string at its row and column index. An empty string skips the cell, so ""
// in a table stands for a blank cell.
void fill(Worksheet& s, const std::vector<std::vector<std::string>>& rows) {
    for (uint32_t r = 0; r < rows.size(); ++r)
        for (uint32_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty())
                s.setEntry({r, c}, rows[r][c]);
}

// A series as "name | categories | values", the sheet prefix dropped.
std::vector<std::string> described(const std::vector<ChartSeries>& series) {
    std::vector<std::string> out;
    for (const ChartSeries& s : series) {
        // An empty name or empty categories leaves its field blank, which gives lines such as " |
        // | =$A$1:$A$3".
        std::string line = s.name + " | " + s.categories + " | " + s.values;
        // The search restarts after each erase, so every "S!" goes and "=S!$B$1" becomes "=$B$1".
        // The tests name the source sheet "S" so that the expected strings carry no sheet.
        for (size_t at; (at = line.find("S!")) != std::string::npos;)
            line.erase(at, 2);
        out.push_back(line);
    }
    return out;
}

TEST(ChartSheets, ChartsGoBeforeTheActiveSheetAndBecomeActive) {
    auto b = Workbook::createNew();
    // A new chart sheet goes just before the active tab, so making Sheet2 active puts Chart1 at
    // tab 1.
    b->activate(*b->findSheet("Sheet2"));
    ChartSheet* c1 = b->addChart();
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(tabNames(*b),
              (std::vector<std::string>{"Sheet1", "chart Chart1", "Sheet2", "Sheet3"}));
    // The chart sheet becomes the active tab, and while a chart is active there is no active
    // worksheet.
    EXPECT_EQ(b->activeTab(), 1u);
    EXPECT_EQ(b->activeSheet(), nullptr);

    // A worksheet added now goes before the active chart sheet.
    Worksheet* s4 = b->addSheet();
    EXPECT_EQ(tabNames(*b),
              (std::vector<std::string>{"Sheet1", "Sheet4", "chart Chart1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(b->activeSheet(), s4);
    // Sheet4 became active when it was added, so Chart2 lands before it, at tab 1.
    ChartSheet* c2 = b->addChart();
    EXPECT_EQ(tabNames(*b), (std::vector<std::string>{"Sheet1", "chart Chart2", "Sheet4",
                                                      "chart Chart1", "Sheet2", "Sheet3"}));
    // Worksheets and charts each counted in tab order.
    ASSERT_EQ(b->sheetCount(), 4u);
    // sheet() counts worksheets only, so Sheet4 is the second worksheet though it is the third
    // tab.
    EXPECT_EQ(b->sheet(1).name(), "Sheet4");
    // chart() counts chart sheets only, in tab order, so Chart2, added later, is chart 0.
    EXPECT_EQ(&b->chart(0), c2);
    EXPECT_EQ(&b->chart(1), c1);
    b->activate(*b->findSheet("Sheet3"));
    // Two chart tabs now precede Sheet3, so it is tab 5 of six.
    EXPECT_EQ(b->activeTab(), 5u);
}

TEST(ChartSheets, TheSavedPackageKeepsTheTabOrderTheActiveTabAndTheNamesScopes) {
    TempFolder dir;
    auto b = Workbook::createNew();
    Worksheet& data = b->sheet(0);
    fill(data, {{"", "Q1"}, {"a", "1"}, {"b", "2"}});
    b->activate(*b->findSheet("Sheet3"));
    ChartSheet* drawn = b->addChart(); // before Sheet3
    drawn->sourceSheetId = data.id();
    // Rows 0 to 2 and columns 0 to 1 make A1:B3, the three rows that fill wrote above.
    drawn->source = Area{0, 0, 2, 1};
    b->activate(data);
    b->addChart(); // before Sheet1, without data: left out of the package
    // sheet(2) is the third worksheet, Sheet3, because chart tabs are not counted.
    ASSERT_TRUE(b->sheet(2).rename("O'Brien"));
    ASSERT_TRUE(b->addName("Plain", "=Sheet1!$A$1", &data));
    // The sheet name holds an apostrophe, so the formula quotes the name and doubles the
    // apostrophe.
    ASSERT_TRUE(b->addName("Quoted", "='O''Brien'!$A$1", b->findSheet("O'Brien")));
    ASSERT_EQ(tabNames(*b), (std::vector<std::string>{"chart Chart2", "Sheet1", "Sheet2",
                                                      "chart Chart1", "O'Brien"}));
    ASSERT_TRUE(b->saveAs(dir.file("book.xlsx")).ok);

    const std::string wb = packagePart(dir.file("book.xlsx"), "xl/workbook.xml").value_or("");
    // Only written tabs get sheetId and relationship numbers, so Chart1, the fourth tab, becomes
    // sheet 3 and rId3.
    EXPECT_NE(wb.find("<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                      "<sheet name=\"Sheet2\" sheetId=\"2\" r:id=\"rId2\"/>"
                      "<sheet name=\"Chart1\" sheetId=\"3\" r:id=\"rId3\"/>"
                      "<sheet name=\"O'Brien\" sheetId=\"4\" r:id=\"rId4\"/></sheets>"),
              std::string::npos)
        << wb;
    // The active chart was left out: the next tab written, the first, is
    // shown (the package names no other).
    EXPECT_EQ(wb.find("activeTab"), std::string::npos) << wb;
    // Sheet-level names count the chart sheets among the sheets.
    EXPECT_NE(wb.find("<definedName name=\"Plain\" localSheetId=\"0\">"), std::string::npos) << wb;
    // localSheetId counts the written sheets. O'Brien follows Sheet1, Sheet2 and Chart1, so it is
    // 3, and Sheet1 is 0 though it is the second tab.
    EXPECT_NE(wb.find("<definedName name=\"Quoted\" localSheetId=\"3\">"), std::string::npos) << wb;
    const std::string rels =
        packagePart(dir.file("book.xlsx"), "xl/_rels/workbook.xml.rels").value_or("");
    // The rId3 relationship used by Chart1 carries the chartsheet type, not the worksheet type.
    EXPECT_NE(rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                        "2006/relationships/chartsheet\""),
              std::string::npos)
        << rels;

    // The chart made active is the tab shown.
    b->activate(*b->findSheet("Sheet2"));
    // Added before Sheet2, Chart3 becomes the active tab, and because it has a source it is
    // written.
    ChartSheet* shown = b->addChart();
    shown->sourceSheetId = data.id();
    shown->source = Area{0, 0, 2, 1};
    ASSERT_TRUE(b->saveAs(dir.file("shown.xlsx")).ok);
    const std::string wb2 = packagePart(dir.file("shown.xlsx"), "xl/workbook.xml").value_or("");
    // The written tabs are Sheet1, Chart3, Sheet2, Chart1 and O'Brien, so the active Chart3 is
    // written tab 1.
    EXPECT_NE(wb2.find("activeTab=\"1\""), std::string::npos) << wb2;
    EXPECT_NE(wb2.find("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                       "<sheet name=\"Chart3\" sheetId=\"2\" r:id=\"rId2\"/>"),
              std::string::npos)
        << wb2;
}

// A leading text column gives the categories and a header row of text the
// series names, as the spreadsheet program lays a range out.
TEST(NumberFormats, DatesAndTimesAreToldFromOtherFormats) {
    // Day, month, year and hour codes make a date or time format, also when they follow a
    // bracketed color or when hours are elapsed, as in [h].
    for (const char* code :
         {"m/d/yyyy", "d-mmm-yy", "h:mm", "[h]:mm:ss", "yyyy-mm-dd", "[Red]dd/mm/yy", "h:mm AM/PM"})
        EXPECT_TRUE(zel::workbook::isDateTimeFormat(code)) << code;
    // Bracketed color or currency sections, quoted text and a letter escaped with a backslash do
    // not make a date, and neither does an empty code.
    for (const char* code : {"", "0", "0.00%", "0.00E+00", "$#,##0.00", "\"days\" 0", "[Red]0.00",
                             "[$\xE2\x82\xAC-407] #,##0", "#,##0 ;(#,##0)", "0\\d"})
        EXPECT_FALSE(zel::workbook::isDateTimeFormat(code)) << code;
}

TEST(ChartSeriesOfARange, LabelsLeadTheRange) {
    // Each case is one range layout: its cells, the area charted, how the series run, and the
    // expected series as described() writes them.
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> cells;
        Area area;
        ChartSheet::PlotBy plotBy;
        std::vector<std::string> series;
    };
    using P = ChartSheet::PlotBy;
    // A text header row over a text first column, with three records in two number columns.
    const std::vector<std::vector<std::string>> products = {
        {"Product", "Q1", "Q2"}, {"Widget", "1", "5"}, {"Gadget", "4", "7"}, {"Spare", "7", "9"}};
    // Areas may reach past the filled cells. The first case's area runs to row 8, yet its series
    // stop at row 4, the last filled row.
    const Case cases[] = {
        {"a text column and a header row",
         products,
         {0, 0, 8, 2},
         P::Shape,
         {"=$B$1 | =$A$2:$A$4 | =$B$2:$B$4", "=$C$1 | =$A$2:$A$4 | =$C$2:$C$4"}},
        {"two text columns: categories of two levels",
         {{"Region", "Product", "Sales"},
          {"East", "A", "10"},
          {"West", "B", "5"},
          {"East", "B", "7"}},
         {0, 0, 8, 2},
         P::Shape,
         {"=$C$1 | =$A$2:$B$4 | =$C$2:$C$4"}},
        {"two text columns by rows: names of two cells",
         {{"Region", "Product", "Sales", "Qty"}, {"East", "A", "10", "1"}},
         {0, 0, 1, 3},
         P::Rows,
         {"=$A$2:$B$2 | =$C$1:$D$1 | =$C$2:$D$2"}},
        {"an empty corner makes number headers names",
         {{"", "2004", "2005"}, {"Widget", "1", "5"}, {"Gadget", "4", "7"}, {"Spare", "7", "9"}},
         {0, 0, 3, 2},
         P::Shape,
         {"=$B$1 | =$A$2:$A$4 | =$B$2:$B$4", "=$C$1 | =$A$2:$A$4 | =$C$2:$C$4"}},
        {"two header rows: names of two cells",
         {{"Item", "East", "West"},
          {"", "Q1", "Q1"},
          {"Widget", "1", "5"},
          {"Gadget", "4", "7"},
          {"Spare", "7", "9"}},
         {0, 0, 4, 2},
         P::Columns,
         {"=$B$1:$B$2 | =$A$3:$A$5 | =$B$3:$B$5", "=$C$1:$C$2 | =$A$3:$A$5 | =$C$3:$C$5"}},
        {"number headers after a text corner are values",
         {{"Product", "2004", "2005"}, {"Widget", "1", "5"}, {"Gadget", "4", "7"}},
         {0, 0, 2, 2},
         P::Columns,
         {" | =$A$1:$A$3 | =$B$1:$B$3", " | =$A$1:$A$3 | =$C$1:$C$3"}},
        {"numbers only",
         {{"1", "2"}, {"3", "4"}, {"5", "6"}},
         {0, 0, 2, 1},
         P::Shape,
         {" |  | =$A$1:$A$3", " |  | =$B$1:$B$3"}},
        {"text columns keep one column of values",
         {{"Name", "Note"}, {"a", "x"}, {"b", "y"}},
         {0, 0, 2, 1},
         P::Columns,
         {"=$B$1 | =$A$2:$A$3 | =$B$2:$B$3"}},
        {"one column", products, {1, 1, 3, 1}, P::Shape, {" |  | =$B$2:$B$4"}},
        {"a column of dates gives the categories",
         {{"Day", "Sales"}, {"2004-12-13", "10"}, {"2004-12-14", "5"}, {"2004-12-15", "7"}},
         {0, 0, 3, 1},
         P::Columns,
         {"=$B$1 | =$A$2:$A$4 | =$B$2:$B$4"}},
        {"a row of dates and times gives the categories by rows",
         {{"Item", "2004-12-13", "10:30"}, {"Widget", "1", "5"}},
         {0, 0, 1, 2},
         P::Rows,
         {"=$A$2 | =$B$1:$C$1 | =$B$2:$C$2"}},
    };
    // A fresh workbook for each case keeps the cells of one case out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = Workbook::createNew();
        Worksheet& s = b->sheet(0);
        // "S" is the sheet prefix that described() strips from the references.
        ASSERT_TRUE(s.rename("S"));
        fill(s, c.cells);
        EXPECT_EQ(described(chartSeries(s, c.area, c.plotBy)), c.series);
    }
}

// Six records, in which Region takes three items (East, West, North) and Product takes three (A,
// B, C).
const std::vector<std::vector<std::string>> kSales = {
    {"Region", "Product", "Sales", "Qty"},
    {"East", "A", "10", "1"},
    {"West", "B", "5", "2"},
    {"East", "B", "7", "3"},
    {"West", "A", "3", "4"},
    {"North", "C", "2", "5"},
    {"East", "A", "1", "6"},
};

// A pivot table's chart draws its item rows with their labels; subtotal
// and grand-total rows and columns are left out.
TEST(ChartSeriesOfAPivotTable, ItemRowsAndColumnsWithTheirLabels) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, PivotAxis>> fields;
        std::vector<std::string> series;
    };
    using A = PivotAxis;
    // References point into the pivot's sheet "S". With one row field the header is row 3 and the
    // items fill rows 4 to 6, while the grand total on row 7 is left out. With two row fields,
    // subtotal rows 6 and 8 and the final total fall out, so categories and values become unions
    // of the item rows.
    const Case cases[] = {
        {"one row field",
         {{"Region", A::Row}, {"Sales", A::Data}},
         {"=$B$3 | =$A$4:$A$6 | =$B$4:$B$6"}},
        {"two row fields: their subtotal rows left out",
         {{"Region", A::Row}, {"Product", A::Row}, {"Sales", A::Data}},
         {"=$C$3 | =($A$4:$B$5,$A$7:$B$7,$A$9:$B$10) | =($C$4:$C$5,$C$7,$C$9:$C$10)"}},
        {"a column field: a series per item, the grand total left out",
         {{"Region", A::Row}, {"Product", A::Column}, {"Sales", A::Data}},
         {"=$B$4 | =$A$5:$A$7 | =$B$5:$B$7", "=$C$4 | =$A$5:$A$7 | =$C$5:$C$7",
          "=$D$4 | =$A$5:$A$7 | =$D$5:$D$7"}},
        {"two data fields on rows",
         {{"Region", A::Row}, {"Sales", A::Data}, {"Qty", A::Data}},
         {"=$C$3 | =$A$4:$B$9 | =$C$4:$C$9"}},
        {"a column field alone: no labels for the one row",
         {{"Region", A::Column}, {"Sales", A::Data}},
         {"=$A$4 |  | =$A$5", "=$B$4 |  | =$B$5", "=$C$4 |  | =$C$5"}},
        {"a data field alone", {{"Sales", A::Data}}, {"=$A$3 |  | =$A$4"}},
        {"no data field", {{"Region", A::Row}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = Workbook::createNew();
        Worksheet& data = b->sheet(0);
        fill(data, kSales);
        PivotRefusal why;
        // Rows 0 to 6 and columns 0 to 3 cover the header and all six records of kSales.
        auto cache = PivotTable::copySource(data, Area{0, 0, 6, 3}, why);
        ASSERT_TRUE(cache);
        Worksheet& home = *b->addSheet();
        ASSERT_TRUE(home.rename("S"));
        PivotTable& p = b->addPivot("P", home, std::move(*cache));
        // Fields are placed in the listed order, which also sets their order on an axis.
        for (const auto& [name, axis] : c.fields)
            ASSERT_TRUE(p.place(*p.findField(name), axis));
        // The layout must be written before series are read, because the series reference its
        // cells.
        p.writeTo(home);
        const std::vector<ChartSeries> series = pivotChartSeries(home, p);
        EXPECT_EQ(described(series), c.series);
        // A chart sheet tied to the pivot must give, through seriesOf, the same series as the
        // direct call.
        ChartSheet* chart = b->addChart();
        chart->pivot = &p;
        EXPECT_EQ(described(seriesOf(*b, *chart)), c.series);
    }
}

} // namespace
