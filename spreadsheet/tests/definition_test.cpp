// Workbook definitions end to end: a definition file in, a saved workbook
// out, checked by an independent reader (ssconvert, formulas computed) and
// by the package's own XML.
#include "platform/workbook/tests/PackageXmlCheck.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "spreadsheet/ShowWorkbook.h"
#include "spreadsheet/WorkbookDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zel::sheet;
using workbooktest::packagePart;
using workbooktest::readFile;
using workbooktest::ssconvertSheets;
using workbooktest::TempFolder;
using workbooktest::writeFile;

namespace {

class Definition : public ::testing::Test {
protected:
    // Runs the definition text; the workbook to show is in shown_.
    DefinitionOutcome run(const std::string& text) {
        writeFile(folder_.file("def.xml"), text);
        DefinitionRequest r;
        r.path = folder_.file("def.xml");
        r.saveNew = [this](zel::workbook::Workbook& book) {
            return saveNewWorkbook(book, folder_.path(), "Capture");
        };
        r.mapFile = [this](const std::string& host) {
            if (host.rfind("C:\\", 0) == 0)
                return zel::HostPathMapper::Result{true, folder_.file(host.substr(3)), {}};
            return zel::HostPathMapper::Result{false, {}, "it has no drive letter"};
        };
        r.progress = progress_;
        DefinitionOutcome out = interpretDefinition(r);
        shown_ = out.shownPath;
        return out;
    }
    std::string part(const std::string& name) { return packagePart(shown_, name).value_or(""); }
    static bool has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }
    static bool anyHas(const std::vector<std::string>& texts, const std::string& piece) {
        for (const auto& t : texts)
            if (has(t, piece))
                return true;
        return false;
    }

    TempFolder folder_;
    std::shared_ptr<std::atomic<int64_t>> progress_ = std::make_shared<std::atomic<int64_t>>(0);
    std::string shown_;
};

TEST_F(Definition, ACapturedDefinitionBuildsAndSavesItsWorkbook) {
    const std::string text =
        "<xml>\r\n"
        "<workbook Name='C:\\out.xlsx' Save=true>\r\n"
        "<sheet Name=\"Sales\">\r\n"
        "<cell Name=A1>Region</cell><cell Name=B1>Q1</cell>"
        "<cell Name=C1>Q2</cell>\r\n"
        "<mergedata StartCell=A2 NameRange=Data>\r\n"
        "type:csv\r\n"
        "North,10,20\r\n"
        "South,30,=1+1\r\n"
        "</mergedata>\r\n"
        "<cell Name=D2:D3 Formula=\"=B2+C2\"></cell>\r\n"
        "<cell Name=E2>42</cell>\r\n"
        "a line that is no tag\r\n"
        "<namerange Name=Total>=Sales!$D$2:$D$3</namerange>\r\n"
        "<sheet Name=Notes><cell Name=A1>'=kept</cell>\r\n"
        "<mergedata StartCell=B1 NameRange=Fixed>\r\n"
        "type:fixed\r\nwidth:4\r\nx abcd\r\nx efgh\r\n"
        "</mergedata>\r\n"
        "<chart Name=Quarters Sheet=Sales Range=A1:C3 ChartType=-4100>\r\n"
        "<pivottable Name=P Sheet=Sales Range=A1:C3><pivotfield>Q1</pivotfield>\r\n"
        "</xml>\r\n";
    DefinitionOutcome out = run(text);
    ASSERT_TRUE(out.handled);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(shown_, folder_.file("out.xlsx"));
    EXPECT_EQ(progress_->load(), static_cast<int64_t>(text.size()));

    const auto sheets = ssconvertSheets(shown_, folder_);
    ASSERT_GE(sheets.size(), 4u);
    // Every sheet, the chart sheet too, was added before the active one,
    // which the added sheet became: Notes before Sales, the chart before
    // Notes and the pivot table's sheet before the chart.
    // (The reader leaves out the empty rows above the table, and shows
    // the chart sheet as an empty sheet.)
    EXPECT_EQ(sheets[0], "\"Sum of Q1\"\n40\n");
    EXPECT_EQ(sheets[1], "\n");
    EXPECT_TRUE(has(sheets[2], "=kept"));
    EXPECT_TRUE(has(sheets[3], "Region,Q1,Q2")) << sheets[3];
    // The second row's formula moved down with its cell; merge data stays
    // text.
    EXPECT_TRUE(has(sheets[3], "North,10,20,30,42"));
    EXPECT_TRUE(has(sheets[3], "South,30,=1+1,"));

    const std::string wb = part("xl/workbook.xml");
    EXPECT_TRUE(has(wb, "<sheets><sheet name=\"P\" sheetId=\"1\" r:id=\"rId1\"/>"
                        "<sheet name=\"Quarters\" sheetId=\"2\" r:id=\"rId2\"/>"
                        "<sheet name=\"Notes\" sheetId=\"3\" r:id=\"rId3\"/>"
                        "<sheet name=\"Sales\" sheetId=\"4\" r:id=\"rId4\"/>"
                        "<sheet name=\"Sheet2\" sheetId=\"5\" r:id=\"rId5\"/>"
                        "<sheet name=\"Sheet3\" sheetId=\"6\" r:id=\"rId6\"/></sheets>"))
        << wb;
    // A name added through the current sheet, and a query table's name,
    // belong to their sheet (Sales, the fourth); a fixed block's to the
    // workbook.
    EXPECT_TRUE(has(wb, "<definedName name=\"Total\" localSheetId=\"3\">Sales!$D$2:$D$3")) << wb;
    EXPECT_TRUE(has(wb, "<definedName name=\"Data\" localSheetId=\"3\">Sales!$A$2:$C$3"));
    EXPECT_TRUE(has(wb, "<definedName name=\"Fixed\">Notes!$B$1:$B$2"));

    // A 3-D column chart drawn as columns, a series per row (three columns
    // against three rows), names and categories from the text headers.
    const std::string c = part("xl/charts/chart1.xml");
    EXPECT_TRUE(has(c, "<c:barChart>"));
    EXPECT_TRUE(has(c, "<c:barDir val=\"col\"/>"));
    EXPECT_TRUE(has(c, "<c:f>Sales!$B$2:$C$2</c:f>"));
    EXPECT_TRUE(has(c, "<c:f>Sales!$B$3:$C$3</c:f>"));
    EXPECT_TRUE(has(c, "<c:f>Sales!$A$2</c:f>"));
    EXPECT_TRUE(has(c, "<c:f>Sales!$B$1:$C$1</c:f>"));
}

TEST_F(Definition, SheetElementsRenameSelectAndAdd) {
    run("<workbook><sheet Name=First><sheet Name=Second><sheet Name=first>"
        "<cell Name=A1>back</cell><sheet><sheet/><cell Name=A1>lost</cell>");
    const std::string wb = part("xl/workbook.xml");
    EXPECT_TRUE(has(wb, "name=\"First\""));
    EXPECT_TRUE(has(wb, "name=\"Second\""));
    EXPECT_TRUE(has(wb, "name=\"Sheet5\"")) << wb;
    EXPECT_FALSE(has(wb, "name=\"Sheet1\""));
    const auto sheets = ssconvertSheets(shown_, folder_);
    EXPECT_TRUE(anyHas(sheets, "back"));
    // The cell after "sheet/" went to Sheet4, which was current.
    EXPECT_TRUE(anyHas(sheets, "lost"));
}

TEST_F(Definition, ChartsFollowShapeAndPlotBy) {
    struct Case {
        const char* attrs;
        std::vector<const char*> refs;
        const char* kind;
    };
    const Case cases[] = {
        // More rows than columns: a series per column.
        {"Range=A1:B4", {"Data!$B$2:$B$4", "Data!$A$2:$A$4", "Data!$B$1"}, "<c:lineChart>"},
        {"Range=A1:B4 PlotBy=Row",
         {"Data!$B$2", "Data!$B$4", "Data!$A$2", "Data!$B$1"},
         "<c:lineChart>"},
        // "row" is not "Row": by columns.
        {"Range=A1:B4 PlotBy=row", {"Data!$B$2:$B$4"}, "<c:lineChart>"},
        {"Range=B2:B4", {"Data!$B$2:$B$4"}, "<c:lineChart>"},
    };
    for (const auto& c : cases) {
        run(std::string("<workbook><sheet Name=Data><cell Name=A1>x</cell><cell Name=B1>y</cell>"
                        "<cell Name=A2>a</cell><cell Name=B2>1</cell><cell Name=A3>b</cell>"
                        "<cell Name=B3>2</cell><cell Name=A4>c</cell><cell Name=B4>3</cell>"
                        "<chart ChartType=4 ") +
            c.attrs + ">");
        const std::string xml = part("xl/charts/chart1.xml");
        EXPECT_TRUE(has(xml, c.kind)) << c.attrs;
        for (const char* r : c.refs)
            EXPECT_TRUE(has(xml, std::string("<c:f>") + r + "</c:f>")) << c.attrs << " " << r;
    }
}

TEST_F(Definition, BadChartTypesAndChartsWithoutDataChangeNothingElse) {
    // 70000 is outside 16 bits and 3 is no chart type: the default stays.
    DefinitionOutcome out =
        run("<workbook><sheet><cell Name=A1>1</cell><cell Name=A2>2</cell>"
            "<chart Name=C Range=A1:A2 ChartType=70000><chart Name=C ChartType=3>"
            "<chart Name=Empty Range=Z9><chart Name=NoRange>");
    ASSERT_EQ(out.error, "");
    const std::string wb = part("xl/workbook.xml");
    EXPECT_TRUE(has(wb, "name=\"C\""));
    EXPECT_FALSE(has(wb, "name=\"Empty\""));
    EXPECT_FALSE(has(wb, "name=\"NoRange\""));
    EXPECT_TRUE(has(part("xl/charts/chart1.xml"), "<c:barDir val=\"col\"/>"));
    EXPECT_TRUE(anyHas(out.notices, "\"Empty\" has no data"));
    EXPECT_TRUE(anyHas(out.notices, "\"NoRange\" has no data"));
}

TEST_F(Definition, AWorkbookThatCannotBeOpenedIsMadeNewAndSavedUnderItsName) {
    run("<workbook Name=\"C:\\new.xlsx\" Save=TRUE><sheet Name=S><cell Name=A1>1</cell>");
    EXPECT_EQ(shown_, folder_.file("new.xlsx"));
    // Opened again, it is saved in place.
    run("<workbook Name=\"C:\\new.xlsx\" Save='True'><sheet Name=S><cell Name=A2>2</cell>");
    EXPECT_EQ(shown_, folder_.file("new.xlsx"));
    const auto sheets = ssconvertSheets(shown_, folder_);
    ASSERT_FALSE(sheets.empty());
    EXPECT_TRUE(has(sheets[0], "1\n2"));
}

TEST_F(Definition, AWorkbookTheLayerCannotKeepWholeIsNeverOverwritten) {
    run("<workbook Name=\"C:\\kept.xlsx\" Save=true><sheet><cell Name=A1>1</cell>");
    ASSERT_TRUE(workbooktest::setPackagePart(folder_.file("kept.xlsx"), "xl/charts/chart9.xml",
                                             "<chartSpace/>"));
    const std::string before = readFile(folder_.file("kept.xlsx"));
    DefinitionOutcome out =
        run("<workbook Name=\"C:\\kept.xlsx\" Save=true><sheet><cell Name=A2>2</cell>");
    EXPECT_EQ(readFile(folder_.file("kept.xlsx")), before);
    EXPECT_NE(shown_, folder_.file("kept.xlsx"));
    EXPECT_FALSE(shown_.empty());
}

// A workbook whose text is not UTF-8 cannot be read: the definition's
// workbook goes beside it, and the user is told why.
TEST_F(Definition, AWorkbookWhoseTextIsNotUtf8IsNeverOverwritten) {
    run("<workbook Name=\"C:\\x.xlsx\" Save=true><sheet Name=Data><cell Name=A1>1</cell>");
    const std::string path = folder_.file("x.xlsx");
    std::string xml = packagePart(path, "xl/workbook.xml").value_or("");
    ASSERT_NE(xml.find("\"Data\""), std::string::npos) << xml;
    xml.replace(xml.find("\"Data\""), 6, "\"Da\xFFta\"");
    ASSERT_TRUE(workbooktest::setPackagePart(path, "xl/workbook.xml", xml));
    const std::string before = readFile(path);
    const DefinitionOutcome out =
        run("<workbook Name=\"C:\\x.xlsx\" Save=\"true\"><sheet Name=S><cell Name=A2>2</cell>");
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(readFile(path) == before) << "the workbook was saved over";
    EXPECT_EQ(shown_, folder_.file("x (1).xlsx"));
    EXPECT_TRUE(anyHas(out.notices, "\"" + path +
                                        "\" could not be read as a workbook (its part "
                                        "xl/workbook.xml is not well-formed XML: its text is "
                                        "not UTF-8"))
        << (out.notices.empty() ? "no notice" : out.notices[0]);
}

TEST_F(Definition, RefusedHostNamesAreFilesThatCannotBeOpenedWithTheReason) {
    DefinitionOutcome out =
        run("<workbook Name=\"\\\\srv\\share\\x.xlsx\" Template=rel.xltx Save=true>"
            "<sheet Name=S><cell Name=A1>1</cell>");
    ASSERT_EQ(out.error, "");
    EXPECT_TRUE(anyHas(out.notices, "it has no drive letter"));
    EXPECT_EQ(out.notices.size(), 2u);
    // Saved as a new workbook to show instead.
    EXPECT_TRUE(has(shown_, "Capture"));
}

TEST_F(Definition, MissingFilesAndDefinitionsWithoutAWorkbook) {
    DefinitionRequest r;
    r.path = folder_.file("absent.xml");
    DefinitionOutcome out = interpretDefinition(r);
    EXPECT_TRUE(out.handled);
    // The message's own line break between its two lines.
    EXPECT_EQ(out.error.text(), "Error Accessing Definition file.  File does not exist.\n" +
                                    (folder_.file("absent.xml")));

    out = run("<sheet Name=S><cell Name=A1>1</cell>");
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(shown_, "");
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"def.xml"});
}

// A new workbook inside an open merge block drops the sheet the block was
// to fill: its rows go nowhere, and the new workbook is built as written.
TEST_F(Definition, AWorkbookStartedInsideAMergeBlockTakesNoneOfItsRows) {
    const DefinitionOutcome out = run("<workbook><sheet Name=Old>\r\n"
                                      "<mergedata StartCell=A1><workbook><sheet Name=New>\r\n"
                                      "type:csv\r\n"
                                      "a,b\r\n"
                                      "</mergedata><cell Name=C3>kept</cell>\r\n");
    EXPECT_EQ(out.error, "");
    const auto sheets = ssconvertSheets(shown_, folder_);
    ASSERT_FALSE(sheets.empty());
    EXPECT_TRUE(has(sheets[0], "kept")) << sheets[0];
    EXPECT_FALSE(has(sheets[0], "a,b")) << sheets[0];
    EXPECT_TRUE(has(part("xl/workbook.xml"), "New"));
}

TEST_F(Definition, CellsTakeEntriesFormulasAndSizes) {
    run("<workbook><sheet Name=S>"
        "<cell Name=A1>42</cell><cell Name=A2 Formula=\"=A1*2\">7</cell>"
        "<cell Name=A3>=A1+1</cell><cell Name=B1:B2 Formula==A1+1></cell>"
        "<cell Name=ZZZ0>lost</cell><cell Name=C1 Width=20 Height=30>w</cell>"
        "<column Name=4 Width=12><row Name=5 Height=40><column Name=x Width=3>");
    const auto sheets = ssconvertSheets(shown_, folder_);
    ASSERT_FALSE(sheets.empty());
    EXPECT_TRUE(has(sheets[0], "42,43,w")) << sheets[0];
    EXPECT_TRUE(has(sheets[0], "84,85,\n43,,")) << sheets[0];
    const std::string s = part("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(has(s, "<col min=\"3\" max=\"3\" width=\"20")) << s;
    EXPECT_TRUE(has(s, "<col min=\"4\" max=\"4\" width=\"12"));
    EXPECT_TRUE(has(s, "ht=\"30\""));
    EXPECT_TRUE(has(s, "ht=\"40\""));
    // Formulas carry an empty cached result, so that readers compute them.
    EXPECT_TRUE(has(s, "<f>A1*2</f><v></v>") || has(s, "<f>A1*2</f><v/>")) << s;
}

} // namespace

TEST_F(Definition, PivotTablesGetANewSheetAndAnOrdinaryChartOverTheirItems) {
    DefinitionOutcome out =
        run("<workbook Save=true>\r\n<sheet Name=Data>\r\n"
            "<cell Name=A1>Region</cell><cell Name=B1>Sales</cell>\r\n"
            "<cell Name=A2>East</cell><cell Name=B2>10</cell>\r\n"
            "<cell Name=A3>West</cell><cell Name=B3>5</cell>\r\n"
            "<cell Name=A4>East</cell><cell Name=B4>1</cell>\r\n"
            "<pivottable Name=Sums Sheet=Data Range=A1:B4 Chart=True>"
            "<pivotfield Type=row>Region</pivotfield><pivotfield>Sales</pivotfield>\r\n"
            // A field the source does not have does nothing.
            "<pivotfield Type=row>Nothing</pivotfield>\r\n"
            // The table's sheet is the current one now.
            "<cell Name=D1>after</cell>\r\n"
            // No Sheet: the source is the current sheet, whose A1 is no
            // field name.
            "<pivottable Name=Two Range=A1:B4><pivotfield>Sales</pivotfield>\r\n");
    ASSERT_EQ(out.error, "");
    EXPECT_TRUE(
        anyHas(out.notices, "The pivot table \"Two\" was not made: a field of its source has no"));
    const auto sheets = ssconvertSheets(shown_, folder_);
    ASSERT_GE(sheets.size(), 4u);
    EXPECT_EQ(sheets[0], "\n"); // Two: its sheet made, but no table
    EXPECT_EQ(sheets[1], "\n"); // the chart sheet, added before Sums
    EXPECT_EQ(
        sheets[2],
        ",,,after\n,,,\nRegion,\"Sum of Sales\",,\nEast,11,,\nWest,5,,\n\"Grand Total\",16,,\n");
    // The chart is an ordinary one over the items with their labels; the
    // grand total is left out.
    const std::string c = part("xl/charts/chart1.xml");
    EXPECT_TRUE(has(c, "<c:tx><c:strRef><c:f>Sums!$B$3</c:f>")) << c;
    EXPECT_TRUE(has(c, "<c:cat><c:numRef><c:f>Sums!$A$4:$A$5</c:f>")) << c;
    EXPECT_TRUE(has(c, "<c:val><c:numRef><c:f>Sums!$B$4:$B$5</c:f>")) << c;
    EXPECT_TRUE(has(part("xl/workbook.xml"), "<sheets><sheet name=\"Two\" sheetId=\"1\" "
                                             "r:id=\"rId1\"/><sheet name=\"Chart1\""))
        << part("xl/workbook.xml");
}

TEST_F(Definition, APivotTableWithoutASourceSheetMakesOnlyItsSheet) {
    // Right after the workbook element there is no current worksheet, and
    // the named sheet does not exist.
    DefinitionOutcome out = run("<workbook Save=true><pivottable Name=P Sheet=None Range=A1:B2>"
                                "<pivotfield Type=row>A</pivotfield>\r\n");
    ASSERT_EQ(out.error, "");
    EXPECT_TRUE(anyHas(out.notices, "The pivot table \"P\" was not made: it has no source."));
    EXPECT_TRUE(has(part("xl/workbook.xml"), "<sheet name=\"P\""));
    EXPECT_FALSE(packagePart(shown_, "xl/pivotTables/pivotTable1.xml"));
}

// Control characters in the names a definition gives (sheets, charts,
// pivot tables) are removed, as the spreadsheet program does, and every
// part of the package stays well-formed XML; a name spreadsheet programs
// keep for themselves is refused with a notice.
TEST_F(Definition, NamesLoseTheirControlCharactersAndReservedOnesAreRefused) {
    DefinitionOutcome out =
        run("<excel>\r\n<workbook>\r\n<sheet Name=\"a\x01\x02\">\r\n"
            "<cell Name=A1>Key\x01</cell><cell Name=B1>V</cell>\r\n"
            "<cell Name=A2>x\x0b</cell><cell Name=B2>1</cell>\r\n"
            "<cell Name=A3>y</cell><cell Name=B3>2</cell>\r\n"
            "<sheet Name=Other><sheet Name=\"a\x01\x02\"><cell Name=C1>again</cell>\r\n"
            "<chart Name=\"c\x0b\x1b\" Sheet=\"a\x01\x02\" Range=A1:B3>\r\n"
            "<chart Name=\"\x1b\x63\" Sheet=a Range=A1:B3>\r\n"
            "<pivottable Name=\"p\x1b\" Sheet=\"a\x01\" Range=A1:B3>\r\n"
            "<pivotfield Type=row>Key\x01</pivotfield><pivotfield>V</pivotfield>\r\n"
            "<namerange Name=Note>a\x01\x62</namerange>\r\n"
            "<sheet Name=history><chart Name=HISTORY Sheet=a Range=A1:B3>\r\n"
            "<sheet Name=\"\x01\x02\">\r\n"
            "</excel>\r\n");
    ASSERT_EQ(out.error, "");
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(workbooktest::packageXmlFault(shown_), "");
    const std::string wb = part("xl/workbook.xml");
    // The second element with the name selected the sheet the first made;
    // the second chart found the first.
    for (const char* name : {"a", "Other", "c", "p", "Sheet6", "Sheet7", "Chart2"})
        EXPECT_TRUE(has(wb, "<sheet name=\"" + std::string(name) + "\"")) << name << "\n" << wb;
    EXPECT_FALSE(has(wb, "istory")) << wb;
    EXPECT_FALSE(has(wb, "Note")) << wb; // a text constant with a control character
    EXPECT_TRUE(has(part("xl/pivotTables/pivotTable1.xml"), "name=\"p\""));
    // An independent reader, which refused the raw bytes, takes it.
    const auto sheets = ssconvertSheets(shown_, folder_);
    EXPECT_TRUE(anyHas(sheets, "again")) << "ssconvert reads the workbook";
    // One notice per refused name, telling the name the sheet keeps.
    EXPECT_EQ(out.notices,
              (std::vector<std::string>{
                  "The name \"history\" was not given to sheet \"Sheet6\": spreadsheet programs "
                  "keep it for themselves.",
                  "The name \"HISTORY\" was not given to chart \"Chart2\": spreadsheet programs "
                  "keep it for themselves.",
                  "A name of nothing but control characters was not given to sheet \"Sheet7\"."}));
}
