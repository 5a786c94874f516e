// Saving workbooks, reading them back, and the files that are never saved
// over. Saved workbooks are checked by an independent reader (ssconvert)
// and by their sheet XML.
#include "platform/workbook/Package.h"
#include "platform/workbook/TextImport.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/tests/PackageXmlCheck.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <tuple>

namespace {

using namespace zel::workbook;
using namespace workbooktest;

// Capture-style data: a header, numbers in several forms, a boolean, a
// date and a field that looks like a formula.
const char* kCapture = "Item\tQty\tPrice\r\n"
                       "Widget\t1,200\t3.50\r\n"
                       "Gadget\t-4\t.25\r\n"
                       "Flag\tTRUE\t'x\r\n"
                       "Date\t12/31/2024\t=cmd|' /C calc'!A0\r\n";

// The captured text is imported from A1, and a sum under Qty is entered in B6. The save must raise
// no notice, so nothing in it is dropped.
TEST(SaveRead, IndependentReaderSeesValuesTypesAndAComputedSum) {
    TempFolder dir;
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    const ImportResult imported = importText(s, {0, 0}, kCapture, QueryTableSettings{});
    ASSERT_TRUE(imported.ok);
    ASSERT_TRUE(s.setEntry({5, 1}, "=SUM(B2:B3)") == WriteStatus::Written);
    const SaveResult saved = b->saveAs(dir.file("capture.xlsx"));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.notices.empty());

    // ssconvert gives one CSV text per sheet, and a new workbook has three sheets.
    const auto sheets = ssconvertSheets(dir.file("capture.xlsx"), dir);
    ASSERT_EQ(sheets.size(), 3u);
    // The date is a date: the reader shows it in its locale's short form.
    const std::string rest = ",\"=cmd|' /C calc'!A0\"\n,1196,\n";
    const std::string head = "Item,Qty,Price\n"
                             "Widget,1200,3.5\n"
                             "Gadget,-4,0.25\n"
                             "Flag,TRUE,'x\n";
    // Either short form of the date passes. The last row holds 1196, which is 1200 + (-4), the sum
    // the independent reader computed from B6.
    EXPECT_TRUE(sheets[0] == head + "Date,12/31/2024" + rest ||
                sheets[0] == head + "Date,2024/12/31" + rest)
        << sheets[0];
    EXPECT_EQ(sheets[1], "\n"); // an empty sheet

    // Each row names a cell in the first sheet's XML with its type attribute and stored value.
    // Text is written inline, a number with no type, a boolean as b with 1, and the date as its
    // serial 45657.
    struct {
        const char* ref;
        const char* type;
        const char* value;
    } cells[] = {
        {"A2", "inlineStr", "Widget"},
        {"B2", "", "1200"},
        {"C3", "", "0.25"},
        {"B4", "b", "1"},
        {"C4", "inlineStr", "'x"},
        {"B5", "", "45657"},
        {"C5", "inlineStr", "=cmd|' /C calc'!A0"},
    };
    for (const auto& c : cells) {
        auto x = sheetXmlCell(dir.file("capture.xlsx"), 1, c.ref);
        ASSERT_TRUE(x) << c.ref;
        EXPECT_EQ(x->type, c.type) << c.ref;
        EXPECT_EQ(x->value, c.value) << c.ref;
        EXPECT_EQ(x->formula, "") << c.ref; // data never becomes a formula
    }
    // The formula is stored without its leading equals sign.
    auto sum = sheetXmlCell(dir.file("capture.xlsx"), 1, "B6");
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->formula, "SUM(B2:B3)");
}

// The workbook mixes several things that must all read back with nothing lost: renamed sheets, a
// quote in a sheet name, text with NUL and control bytes, a literal that looks like an escape, the
// longest allowed cell text, the far corner cell, column and row sizes, and names of both scopes.
TEST(SaveRead, ASavedWorkbookReadsBackWhole) {
    TempFolder dir;
    auto b = Workbook::createNew();
    ASSERT_TRUE(b->sheet(0).rename("Q1 Sales"));
    ASSERT_TRUE(b->sheet(2).rename("O'Brien"));
    Worksheet* added = b->addSheet(); // "Sheet4", before the first, active
    ASSERT_NE(added, nullptr);
    Worksheet& q1 = *b->findSheet("Q1 Sales");
    // Multi-byte UTF-8 text, then a number and a word that looks like a boolean, each entered as
    // data.
    q1.setData({0, 0}, "caf\xC3\xA9 \xE2\x82\xAC");
    q1.setData({0, 1}, "-12.5");
    q1.setData({0, 2}, "false");
    q1.setEntry({1, 0}, "=SUM(B1:B1)*2");
    // The length 8 is given so the NUL stays inside the string instead of ending it.
    q1.setData({1, 1}, std::string("nul\0byte", 8));
    q1.setData({1, 2}, "bell\x07 tab\t cr\r lf\n");
    q1.setData({2, 0}, "_x0041_ stays literal");
    q1.setData({2, 1}, std::string(kMaxCellCharacters, 'z'));
    // This is the last row and the last column a sheet has.
    q1.setData({1048575, 16383}, "corner");
    q1.setColumnWidth(0, 30);
    q1.setRowHeight(1, 33);
    added->setData({0, 0}, "first");
    // The three names are one for the whole workbook over an area, one scoped to Q1 Sales, and one
    // whose value is plain text with no leading equals sign.
    ASSERT_TRUE(b->addName("Everything", "='Q1 Sales'!$A$1:$C$3"));
    ASSERT_TRUE(b->addName("Cell", "='Q1 Sales'!$B$1", &q1));
    ASSERT_TRUE(b->addName("Rate", "0.25 text"));
    // Names libxlsxwriter cannot take go into the package afterwards.
    const std::string longRef = "='Q1 Sales'!$A$1," + std::string("'Q1 Sales'!$B$2,") +
                                "'Q1 Sales'!$C$3,'Q1 Sales'!$A$2,'Q1 Sales'!$A$3,'Q1 Sales'!$B$3,"
                                "'Q1 Sales'!$C$1,'Q1 Sales'!$C$2";
    // These names test the ones written after the package is made: a list of eight single cells, a
    // name scoped to a sheet whose quote is doubled, and a name of 200 letters.
    ASSERT_TRUE(b->addName("Scattered", longRef));
    ASSERT_TRUE(b->addName("Irish", "='O''Brien'!$A$1", b->findSheet("O'Brien")));
    ASSERT_TRUE(b->addName(std::string(200, 'L'), "='Q1 Sales'!$A$1"));
    const SaveResult saved = b->saveAs(dir.file("book.xlsx"));
    ASSERT_TRUE(saved.ok) << saved.error;

    // inspect judges the saved file without opening it. On failure the message shows the error or
    // the first item it would drop.
    const ReadVerdict v = Workbook::inspect(dir.file("book.xlsx"));
    EXPECT_TRUE(v.keptWhole()) << v.error << (v.notKept.empty() ? "" : v.notKept[0]);
    OpenResult opened = Workbook::open(dir.file("book.xlsx"));
    ASSERT_TRUE(opened.workbook) << opened.error;
    Workbook& r = *opened.workbook;
    EXPECT_EQ(r.fullName(), dir.file("book.xlsx"));
    ASSERT_EQ(r.sheetCount(), 4u);
    // Sheet order is kept through the file, so Q1 Sales is at index 1 and O'Brien at 3, and the
    // added sheet stays active.
    EXPECT_EQ(r.sheet(0).name(), "Sheet4");
    EXPECT_EQ(r.sheet(1).name(), "Q1 Sales");
    EXPECT_EQ(r.sheet(3).name(), "O'Brien");
    EXPECT_EQ(r.activeSheet(), &r.sheet(0));
    const Worksheet& rq = r.sheet(1);
    // Rows and columns 0 to 2, plus the last ones, cover every cell written to Q1 Sales. Each is
    // compared with the workbook still in memory.
    for (uint32_t row : {0u, 1u, 2u, 1048575u})
        for (uint32_t col : {0u, 1u, 2u, 16383u})
            EXPECT_EQ(rq.cell({row, col}), q1.cell({row, col})) << cellName({row, col});
    // Equal counts rule out extra cells that the loop above never visits.
    EXPECT_EQ(rq.cellCount(), q1.cellCount());
    // The width may differ by 0.01; the height must match exactly.
    EXPECT_NEAR(rq.columnWidth(0).value_or(0), 30, 0.01);
    EXPECT_EQ(rq.rowHeight(1), 33.0);
    EXPECT_EQ(r.sheet(0).cell({0, 0}), CellValue::ofText("first"));
    ASSERT_EQ(r.names().size(), b->names().size());
    // Scope is matched through the sheet's name and not its id. The read name must carry the id of
    // the read sheet, or 0 for the whole workbook.
    for (const DefinedName& n : b->names()) {
        const Worksheet* scope = n.scopeSheetId ? b->sheetById(n.scopeSheetId) : nullptr;
        const Worksheet* readScope = scope ? r.findSheet(scope->name()) : nullptr;
        const DefinedName* got = r.findName(n.name, readScope);
        ASSERT_NE(got, nullptr) << n.name;
        EXPECT_EQ(got->scopeSheetId, readScope ? readScope->id() : 0u) << n.name;
        // A value without a leading equals sign reads back as a string constant, so "0.25 text"
        // comes back as ="0.25 text".
        EXPECT_EQ(got->refersTo, n.refersTo[0] == '=' ? n.refersTo : "=\"" + n.refersTo + "\"");
    }
    // range resolves a defined name on that sheet to its area; Cell is the single cell B1.
    EXPECT_EQ(rq.range("Cell"), (Area{0, 1, 0, 1}));
    EXPECT_EQ(rq.range("Everything"), (Area{0, 0, 2, 2}));

    // A workbook read whole is saved over in place.
    r.sheet(1).setData({5, 5}, "more");
    // save writes to the path the workbook was read from.
    const SaveResult again = r.save();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.path, dir.file("book.xlsx"));
    EXPECT_TRUE(again.notices.empty());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"book.xlsx"})); // no temporary file left
}

// Names and formulas of at most 128 characters that take more than 127
// bytes in UTF-8 (Ñ takes two, • three) are written whole: none is cut
// (which would lose a closing quote, or split a character and leave the
// workbook part that is not UTF-8).
TEST(SaveRead, NamesOfManyBytesAreWrittenWhole) {
    // Repeats s n times.
    const auto times = [](int n, const std::string& s) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const std::string enye = "\xC3\x91";
    const std::string bullet = "\xE2\x80\xA2";
    // Each Ñ is two bytes, so 31 of them make 62 bytes.
    const std::string sheet = times(31, enye); // the longest sheet name, 62 bytes
    // Each Ñ is two bytes and • is three, so 63 Ñ take 126 bytes, 64 take 128 and 126 take 252.
    // The bullet case is 63 characters in 127 bytes, and a name of 64 Ñ is also 128 bytes.
    struct Case {
        std::string name;
        std::string refersTo;
        bool local; // a name of the first sheet, else of the workbook
    } cases[] = {
        {"Text63", times(63, enye), true},
        {"Text64", times(64, enye), true},
        {"Text126", times(126, enye), true},
        {"Bullet", bullet + times(62, enye), true},
        {"Global", times(63, enye), false},
        {times(64, enye), "=Sheet2!$A$1", false},
        {times(32, enye), "=Sheet2!$B$2", true},
        {"Areas", "='" + sheet + "'!$A$1,'" + sheet + "'!$B$2", false},
    };
    TempFolder dir;
    auto b = Workbook::createNew();
    ASSERT_TRUE(b->sheet(0).rename(sheet));
    // Names are added after the rename, so a local name belongs to the sheet named in Ñ.
    for (const Case& c : cases)
        ASSERT_TRUE(b->addName(c.name, c.refersTo, c.local ? &b->sheet(0) : nullptr)) << c.name;
    const SaveResult saved = b->saveAs(dir.file("names.xlsx"));
    ASSERT_TRUE(saved.ok) << saved.error;
    // The package's XML check must find no fault after the save.
    ASSERT_EQ(packageXmlFault(saved.path), "");

    OpenResult opened = Workbook::open(saved.path);
    ASSERT_TRUE(opened.workbook) << opened.error;
    const Workbook& r = *opened.workbook;
    // Every case comes back, and no other name appears.
    EXPECT_EQ(r.names().size(), std::size(cases));
    for (const Case& c : cases) {
        // The first sheet read stands for the scope, as sheets read back in saved order.
        const Worksheet* scope = c.local ? &r.sheet(0) : nullptr;
        const DefinedName* got = r.findName(c.name, scope);
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(got->scopeSheetId, scope ? scope->id() : 0u) << c.name;
        EXPECT_EQ(got->refersTo, c.refersTo[0] == '=' ? c.refersTo : "=\"" + c.refersTo + "\"")
            << c.name;
    }
}

// The program runs under the user's locale (the GUI library sets it from
// the environment); one with a decimal comma must not reach the file.
TEST(SaveRead, NumbersAreWrittenWithADotUnderADecimalCommaLocale) {
    TempFolder dir;
    // localedef builds de_DE into the temporary folder. Where it cannot, the test is skipped
    // instead of failed.
    if (run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir.file("de_DE.UTF-8")}) != 0)
        GTEST_SKIP() << "localedef cannot make a German locale here";
    // LOCPATH makes setlocale look for the locale just built.
    setenv("LOCPATH", dir.path().c_str(), 1);
    // The result is asserted only after the locale is set back. That way a failed assert never
    // leaves the process in the German locale.
    const bool german = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "3.5");
    b->sheet(0).setColumnWidth(0, 12.5);
    b->sheet(0).setRowHeight(0, 20.5);
    const SaveResult r = b->saveAs(dir.file("numbers.xlsx"));
    // The locale is set back before any ASSERT can return early.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(german) << "the German locale made could not be used";
    ASSERT_TRUE(r.ok) << r.error;
    const std::string xml = *packagePart(dir.file("numbers.xlsx"), "xl/worksheets/sheet1.xml");
    // The value and the row height must use a dot, and no width may appear in the German form with
    // a comma.
    EXPECT_NE(xml.find("<v>3.5</v>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("ht=\"20.5\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("width=\"13,"), std::string::npos) << xml;
    // The file reads back as the number 3.5, not as text.
    OpenResult back = Workbook::open(dir.file("numbers.xlsx"));
    ASSERT_TRUE(back.workbook) << back.error;
    EXPECT_EQ(back.workbook->sheet(0).cell({0, 0}), CellValue::ofNumber(3.5));
}

TEST(SaveRead, ControlCharactersAndEscapesRoundTripThroughTheSheetXml) {
    TempFolder dir;
    auto b = Workbook::createNew();
    // Length 11 keeps the NUL inside: a, NUL, b, 0x01 and the seven characters of "_x0041_".
    b->sheet(0).setData({0, 0}, std::string("a\0b\x01_x0041_", 11));
    ASSERT_TRUE(b->saveAs(dir.file("esc.xlsx")).ok);
    auto x = sheetXmlCell(dir.file("esc.xlsx"), 1, "A1");
    ASSERT_TRUE(x);
    // Control bytes become _xHHHH_ escapes. The underscore that opens escape-like text is itself
    // written as _x005F_, so the text reads back literally instead of as "A".
    EXPECT_EQ(x->value, "a_x0000_b_x0001__x005F_x0041_");
}

// Every control character, in every place a text of the host can reach a
// package (sheet, chart and table names, cells, pivot fields and items,
// names), leaves each part well-formed XML 1.0.
TEST(SaveRead, EveryPartIsWellFormedWhateverControlCharactersTheTextsHold) {
    TempFolder dir;
    auto b = Workbook::createNew();
    std::string controls;
    // Every control byte from 0x01 to 0x1F, 31 in all, including tab, line feed and carriage
    // return.
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    Worksheet& s = b->sheet(0);
    // The first sheet's name takes the first 20 control bytes; the second sheet's takes all 31.
    s.rename("Data" + controls.substr(0, 20));
    s.setData({0, 0}, "Key" + controls);
    s.setData({0, 1}, "V");
    // Rows 1 to 31 each begin with a different control byte, so the pivot's row field has an item
    // carrying each one.
    for (uint32_t r = 1; r < 32; ++r) {
        s.setData({r, 0}, std::string(1, static_cast<char>(r)) + "item");
        s.setData({r, 1}, std::to_string(r));
    }
    b->sheet(1).rename(controls);
    ChartSheet* chart = b->addChart();
    ASSERT_NE(chart, nullptr);
    b->renameChart(*chart, "Chart" + controls);
    // The chart draws from the 32 rows and two columns of data.
    chart->sourceSheetId = s.id();
    chart->source = Area{0, 0, 31, 1};
    PivotRefusal why = PivotRefusal::None;
    // copySource copies the area into the pivot's cache and sets why when it refuses.
    auto cache = PivotTable::copySource(s, {0, 0, 31, 1}, why);
    ASSERT_TRUE(cache);
    PivotTable& p = b->addPivot("Table" + controls, b->sheet(2), std::move(*cache));
    // Column 0 supplies the row items and column 1 the data field.
    ASSERT_TRUE(p.place(0, PivotAxis::Row));
    ASSERT_TRUE(p.place(1, PivotAxis::Data));
    // writeTo lays the pivot's cells onto the third sheet, whose name holds control bytes.
    p.writeTo(b->sheet(2));
    b->addName("Note", "text" + controls);
    const SaveResult saved = b->saveAs(dir.file("controls.xlsx"));
    ASSERT_TRUE(saved.ok) << saved.error;
    // Every part must pass the XML check, and ssconvert must still read the workbook.
    EXPECT_EQ(packageXmlFault(saved.path), "");
    const auto sheets = ssconvertSheets(saved.path, dir);
    EXPECT_FALSE(sheets.empty()) << "ssconvert reads the workbook";
}

// Existing files a save must not replace: each stays byte for byte, and
// the workbook goes beside it with a notice.
TEST(SaveRead, FilesItWouldNotKeepWholeAreLeftAndTheSaveGoesBeside) {
    // Each damaged or unkept case starts from the good workbook's bytes and its sheet XML.
    TempFolder dir;
    auto good = Workbook::createNew();
    good->sheet(0).setData({0, 0}, "1");
    ASSERT_TRUE(good->saveAs(dir.file("good.xlsx")).ok);
    const std::string goodBytes = readFile(dir.file("good.xlsx"));
    const std::string sheetXml = *packagePart(dir.file("good.xlsx"), "xl/worksheets/sheet1.xml");

    // Each case makes the file at the target path and names a text that the save's notice must
    // contain.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* because;
    } cases[] = {
        {"plain text", [](const std::string& p) { writeFile(p, "not a workbook\n"); },
         "could not be read as a workbook"},
        {"a truncated package",
         [&](const std::string& p) { writeFile(p, goodBytes.substr(0, goodBytes.size() / 2)); },
         "could not be read as a workbook"},
        {"an old binary workbook",
         [](const std::string& p) {
             writeFile(p,
                       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
         },
         "could not be read as a workbook"},
        {"a chart part",
         [&](const std::string& p) {
             writeFile(p, goodBytes);
             setPackagePart(p, "xl/charts/chart1.xml", "<chartSpace/>");
         },
         "charts"},
        {"merged cells",
         [&](const std::string& p) {
             writeFile(p, goodBytes);
             std::string xml = sheetXml;
             // A replace of length 0 inserts the merge list just ahead of pageMargins.
             xml.replace(xml.find("<pageMargins"), 0,
                         "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>");
             setPackagePart(p, "xl/worksheets/sheet1.xml", xml);
         },
         "merged cells"},
        {"a cell format",
         [&](const std::string& p) {
             writeFile(p, goodBytes);
             std::string xml = sheetXml;
             // The nine characters `<c r="A1"` gain style index 1.
             xml.replace(xml.find("<c r=\"A1\""), 9, "<c r=\"A1\" s=\"1\"");
             setPackagePart(p, "xl/worksheets/sheet1.xml", xml);
         },
         "cell formats"},
    };
    for (const Case& c : cases) {
        // The same target path is used in every case.
        const std::string target = dir.file("target.xlsx");
        c.make(target);
        const std::string before = readFile(target);
        auto b = Workbook::createNew();
        b->sheet(0).setData({0, 0}, "new data");
        const SaveResult r = b->saveAs(target);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        // The existing file must stay byte for byte, and the workbook takes the beside path as its
        // own name.
        EXPECT_EQ(readFile(target), before) << c.what;
        EXPECT_EQ(r.path, dir.file("target (1).xlsx")) << c.what;
        EXPECT_EQ(b->fullName(), r.path) << c.what;
        ASSERT_EQ(r.notices.size(), 1u) << c.what;
        // The notice names both the file left alone and the reason.
        EXPECT_NE(r.notices[0].find(target), std::string::npos) << r.notices[0];
        EXPECT_NE(r.notices[0].find(c.because), std::string::npos) << r.notices[0];
        // The file written beside is one the program reads whole.
        EXPECT_TRUE(Workbook::inspect(r.path).keptWhole()) << c.what;
        // The next save goes to the file beside, which it wrote itself.
        const SaveResult next = b->save();
        EXPECT_EQ(next.path, r.path) << c.what;
        EXPECT_TRUE(next.notices.empty()) << c.what;
        // It is removed so the next case finds the beside name free again.
        std::filesystem::remove(r.path);
    }
    // Only the two files the test made itself are left.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"good.xlsx", "target.xlsx"}));
}

// A workbook whose text XML does not allow (bytes that are not UTF-8, in
// each place the reader takes text from) could not be read: a save over
// it goes beside it, and the file stays byte for byte.
TEST(SaveRead, PartsWhoseTextIsNotUTF8AreNeverSavedOver) {
    TempFolder dir;
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // Each MARK text tags one place the reader takes text from. That lets it be found in its part
    // so bad bytes can go inside it.
    ASSERT_TRUE(s.rename("SheetMARK1"));
    ASSERT_TRUE(b->addName("NameMARK2", "=SheetMARK1!$A$1"));
    s.setData({0, 0}, "textMARK3");
    ASSERT_EQ(s.setEntry({0, 1}, "=LEN(\"MARK4\")"), WriteStatus::Written);
    ASSERT_EQ(s.put({0, 2}, CellValue::ofNumber(5, "0.0\"MARK5\"")), WriteStatus::Written);
    ASSERT_TRUE(b->saveAs(dir.file("base.xlsx")).ok);
    // A shared string as other writers write them, through a relationship.
    const std::string base = dir.file("base.xlsx");
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    const std::string relsPart = "xl/_rels/workbook.xml.rels";
    std::string sheet = *packagePart(base, sheetPart);
    // This inserts a cell D1 of type s pointing at shared string 0, just before the first row
    // ends.
    sheet.replace(sheet.find("</row>"), 0, "<c r=\"D1\" t=\"s\"><v>0</v></c>");
    std::string rels = *packagePart(base, relsPart);
    // This relationship points the workbook at the shared strings part, and its id carries a
    // marker of its own.
    rels.replace(
        rels.find("</Relationships>"), 0,
        "<Relationship Id=\"rIdMARK7\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    ASSERT_TRUE(setPackagePart(base, sheetPart, sheet));
    ASSERT_TRUE(setPackagePart(base, relsPart, rels));
    ASSERT_TRUE(setPackagePart(base, "xl/sharedStrings.xml",
                               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                               "main\"><si><t>sharedMARK6</t></si></sst>"));
    // The edited package must itself be kept whole, so each failure below comes only from the
    // inserted bytes.
    const ReadVerdict good = Workbook::inspect(base);
    ASSERT_TRUE(good.keptWhole()) << good.error << (good.notKept.empty() ? "" : good.notKept[0]);
    const std::string goodBytes = readFile(base);

    // The sheet-name marker includes its closing quote. That finds the name attribute in
    // workbook.xml and not the defined name's reference to the same sheet, which is followed by
    // "!".
    const struct {
        const char* place;
        const char* part;
        const char* marker;
    } places[] = {
        {"a sheet name", "xl/workbook.xml", "SheetMARK1\""},
        {"a defined name", "xl/workbook.xml", "NameMARK2"},
        {"an inline string", "xl/worksheets/sheet1.xml", "textMARK3"},
        {"a formula", "xl/worksheets/sheet1.xml", "MARK4"},
        {"a number format", "xl/styles.xml", "MARK5"},
        {"a shared string", "xl/sharedStrings.xml", "sharedMARK6"},
        {"a relationship", "xl/_rels/workbook.xml.rels", "rIdMARK7"},
    };
    // These are four kinds of bytes that are not UTF-8, as their labels name them.
    const struct {
        const char* what;
        std::string bytes;
    } sequences[] = {
        {"FF", "\xFF"},
        {"overlong C0 AF", "\xC0\xAF"},
        {"surrogate ED A0 80", "\xED\xA0\x80"},
        {"cut E2 82", "\xE2\x82"},
    };
    const std::string target = dir.file("x.xlsx");
    // Seven places by four sequences make 28 files, each rebuilt from the good bytes.
    for (const auto& p : places) {
        for (const auto& q : sequences) {
            SCOPED_TRACE(std::string(q.what) + " in " + p.place);
            writeFile(target, goodBytes);
            std::string xml = *packagePart(target, p.part);
            const size_t at = xml.find(p.marker);
            ASSERT_NE(at, std::string::npos) << p.marker;
            // The bytes go four characters into the marker, inside the text or attribute value it
            // belongs to: "Shee", then the bytes, then "tMARK1".
            xml.insert(at + 4, q.bytes);
            ASSERT_TRUE(setPackagePart(target, p.part, xml));
            const std::string before = readFile(target);
            const ReadVerdict v = Workbook::inspect(target);
            EXPECT_FALSE(v.readable);
            // rfind at 0 checks that the error begins with this text; the byte it names after that
            // varies.
            EXPECT_EQ(v.error.rfind("its part " + std::string(p.part) +
                                        " is not well-formed XML: its text is not UTF-8 (byte ",
                                    0),
                      0u)
                << v.error;
            auto replacement = Workbook::createNew();
            const SaveResult r = replacement->saveAs(target);
            ASSERT_TRUE(r.ok) << r.error;
            // The beside name is x (1).xlsx each time, since the previous one was removed.
            EXPECT_EQ(r.path, dir.file("x (1).xlsx"));
            EXPECT_TRUE(readFile(target) == before) << "the file was saved over";
            EXPECT_EQ(r.notices.size(), 1u);
            for (const std::string& n : r.notices)
                EXPECT_NE(n.find("could not be read as a workbook (its part"), std::string::npos)
                    << n;
            std::filesystem::remove(r.path);
        }
    }
}

// The package's escapes of characters XML text cannot hold: two that
// escape a surrogate pair read as the one character and are saved
// well-formed; one that stands alone, or escapes U+FFFE or U+FFFF, is not
// kept, so the file is never saved over.
TEST(SaveRead, EscapedSurrogatesReadAsTheirCharacterOrAreNotKept) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "AAAA");
    ASSERT_TRUE(b->saveAs(dir.file("base.xlsx")).ok);
    const std::string good = readFile(dir.file("base.xlsx"));
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    // A high surrogate followed by a low one reads as one character and is kept. A lone half,
    // halves in the wrong order, or _xFFFE_ or _xffff_ in either letter case are not kept, yet
    // each still opens with the text given.
    const struct {
        const char* escaped;
        std::string read;
        bool kept;
    } cases[] = {
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80", true},
        {"_x0041__xD83D_", "A\xEF\xBF\xBD", false},
        {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"_xFFFE_", "\xEF\xBF\xBD", false},
        {"_xffff_", "\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        const std::string path = dir.file("case.xlsx");
        writeFile(path, good);
        std::string xml = *packagePart(path, sheetPart);
        // AAAA is the text of A1, replaced here by the escape text.
        xml.replace(xml.find("AAAA"), 4, c.escaped);
        ASSERT_TRUE(setPackagePart(path, sheetPart, xml));
        const ReadVerdict v = Workbook::inspect(path);
        EXPECT_EQ(v.keptWhole(), c.kept);
        if (!c.kept) {
            EXPECT_EQ(v.notKept,
                      std::vector<std::string>{"escapes of characters XML does not allow"});
        }
        OpenResult opened = Workbook::open(path);
        ASSERT_TRUE(opened.workbook) << opened.error;
        EXPECT_EQ(opened.workbook->sheet(0).cell({0, 0}), CellValue::ofText(c.read));
        const SaveResult saved = opened.workbook->save();
        ASSERT_TRUE(saved.ok) << saved.error;
        // Only a kept file is saved in place; the others go beside it. Either way the saved
        // package must pass the XML check.
        EXPECT_EQ(saved.path == path, c.kept);
        EXPECT_EQ(packageXmlFault(saved.path), "");
    }
}

// Typed values keep their number formats in the file, as the format's own
// built-in ids where there is one, and through a read and a save over.
TEST(SaveRead, TypedValuesKeepTheirNumberFormats) {
    TempFolder dir;
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // The C locale's typing reads "12/31/2004" month first, giving the serial checked below.
    const TypingLocale c = TypingLocale::c();
    const char* typed[] = {"1E3",         "50%", "12.5%",           "$5.00",    "$5",
                           "12/31/2004",  "(5)", "10:30",           "10:30:15", "2004-12-31",
                           "31-Dec-2004", "42",  "12/31/2004 10:30"};
    // Each text goes down column A from A1.
    for (uint32_t i = 0; i < std::size(typed); ++i)
        ASSERT_EQ(s.put({i, 0}, typeData(typed[i], c)), WriteStatus::Written) << typed[i];
    ASSERT_TRUE(b->saveAs(dir.file("typed.xlsx")).ok);

    // The date, time, percent and scientific formats by their built-in ids.
    const std::string styles = *packagePart(dir.file("typed.xlsx"), "xl/styles.xml");
    // The typed forms map to these built-in ids. Currency and ISO dates have no built-in id and
    // get format codes of their own.
    for (const char* id :
         {"numFmtId=\"9\"", "numFmtId=\"10\"", "numFmtId=\"11\"", "numFmtId=\"14\"",
          "numFmtId=\"15\"", "numFmtId=\"20\"", "numFmtId=\"21\"", "numFmtId=\"22\""})
        EXPECT_NE(styles.find(id), std::string::npos) << id << "\n" << styles;
    EXPECT_NE(styles.find("formatCode=\"$#,##0.00\""), std::string::npos) << styles;
    EXPECT_NE(styles.find("formatCode=\"yyyy-mm-dd\""), std::string::npos) << styles;
    // A6 holds "12/31/2004" as the serial 38352, with no type attribute.
    auto date = sheetXmlCell(dir.file("typed.xlsx"), 1, "A6");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->type, "");
    EXPECT_EQ(date->value, "38352");

    const ReadVerdict v = Workbook::inspect(dir.file("typed.xlsx"));
    EXPECT_TRUE(v.keptWhole()) << v.error << (v.notKept.empty() ? "" : v.notKept[0]);
    OpenResult opened = Workbook::open(dir.file("typed.xlsx"));
    ASSERT_TRUE(opened.workbook) << opened.error;
    // Kind and format must survive exactly, and the number within a relative 1e-15.
    for (uint32_t i = 0; i < std::size(typed); ++i) {
        const CellValue back = opened.workbook->sheet(0).cell({i, 0});
        const CellValue made = s.cell({i, 0});
        EXPECT_EQ(back.kind, made.kind) << typed[i];
        EXPECT_EQ(back.format, made.format) << typed[i];
        // The writer keeps 16 significant digits.
        EXPECT_NEAR(back.number, made.number, 1e-15 * std::abs(made.number)) << typed[i];
    }
    // The read file is saved over in place, with no notice.
    const SaveResult again = opened.workbook->save();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.path, dir.file("typed.xlsx"));
    EXPECT_TRUE(again.notices.empty());
}

// Formats the layer would lose make a file it does not save over.
TEST(SaveRead, NumberFormatsItCannotKeepMakeAFileItDoesNotSaveOver) {
    TempFolder dir;
    auto b = Workbook::createNew();
    // The typed date saves with style 1 on A1 and numFmtId 14 in the styles, as the finds below
    // require.
    b->sheet(0).put({0, 0}, typeData("12/31/2004", TypingLocale::c()));
    ASSERT_TRUE(b->saveAs(dir.file("dated.xlsx")).ok);
    const std::string bytes = readFile(dir.file("dated.xlsx"));
    const std::string styles = *packagePart(dir.file("dated.xlsx"), "xl/styles.xml");
    const std::string sheet = *packagePart(dir.file("dated.xlsx"), "xl/worksheets/sheet1.xml");
    // The cell's text is 32 characters long; the cases below replace it or insert right after it.
    const size_t cell = sheet.find("<c r=\"A1\" s=\"1\"><v>38352</v></c>");
    ASSERT_NE(cell, std::string::npos) << sheet;
    // Each case swaps one part. numFmtId="14" is 13 characters long, and it is replaced by
    // built-in id 7 or by id 200, which styles.xml does not define.
    struct {
        const char* what;
        std::string part, xml;
    } cases[] = {
        // A currency format whose look depends on the reader's language.
        {"language-bound format", "xl/styles.xml",
         std::string(styles).replace(styles.find("numFmtId=\"14\""), 13, "numFmtId=\"7\"")},
        // A format the package does not define.
        {"undefined format", "xl/styles.xml",
         std::string(styles).replace(styles.find("numFmtId=\"14\""), 13, "numFmtId=\"200\"")},
        // A date format on text, and on a cell without a value.
        {"formatted text", "xl/worksheets/sheet1.xml",
         std::string(sheet).replace(cell, 32,
                                    "<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>x</t></is></c>")},
        {"formatted empty cell", "xl/worksheets/sheet1.xml",
         std::string(sheet).replace(cell + 32, 0, "<c r=\"B1\" s=\"1\"/>")},
    };
    // Each case stays readable but lists cell formats as what a save over it would lose.
    for (const auto& c : cases) {
        writeFile(dir.file("target.xlsx"), bytes);
        ASSERT_TRUE(setPackagePart(dir.file("target.xlsx"), c.part, c.xml)) << c.what;
        const ReadVerdict v = Workbook::inspect(dir.file("target.xlsx"));
        EXPECT_TRUE(v.readable) << c.what << ": " << v.error;
        EXPECT_EQ(v.notKept, (std::vector<std::string>{"cell formats"})) << c.what;
    }
}

// report (1).xls belongs to someone else, so the save takes the next free number.
TEST(SaveRead, BesideNamesNeverReplaceAFile) {
    TempFolder dir;
    writeFile(dir.file("report.xls"), "binary");
    writeFile(dir.file("report (1).xls"), "also someone's");
    auto b = Workbook::createNew();
    const SaveResult r = b->saveAs(dir.file("report.xls"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dir.file("report (2).xls"));
    EXPECT_EQ(readFile(dir.file("report (1).xls")), "also someone's");
}

TEST(SaveRead, AnEmptyFileAndAMissingOneAreWrittenInPlace) {
    TempFolder dir;
    writeFile(dir.file("empty.xlsx"), "");
    // The mode is set here so that writing in place can be seen to keep it.
    chmod((dir.file("empty.xlsx")).c_str(), 0640);
    auto b = Workbook::createNew();
    SaveResult r = b->saveAs(dir.file("empty.xlsx"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dir.file("empty.xlsx"));
    struct stat st {};
    ASSERT_EQ(stat((dir.file("empty.xlsx")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the file keeps its mode
    // A path where no file exists is written exactly where asked.
    r = b->saveAs(dir.file("new.xlsx"));
    EXPECT_EQ(r.path, dir.file("new.xlsx"));
}

TEST(SaveRead, AnXlsNameKeepsItsNameAndHoldsAnXlsxPackage) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "42");
    const SaveResult r = b->saveAs(dir.file("legacy.xls"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dir.file("legacy.xls"));
    // The file begins with the zip signature PK whatever its extension.
    EXPECT_EQ(readFile(dir.file("legacy.xls")).substr(0, 2), "PK");
    EXPECT_TRUE(packagePart(dir.file("legacy.xls"), "xl/workbook.xml"));
    const auto sheets = ssconvertSheets(dir.file("legacy.xls"), dir);
    ASSERT_FALSE(sheets.empty());
    // The one cell reads as 42 in the first sheet's CSV.
    EXPECT_EQ(sheets[0], "42\n");
}

TEST(SaveRead, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    TempFolder dir;
    std::filesystem::create_directory(dir.file("real"));
    auto b = Workbook::createNew();
    ASSERT_TRUE(b->saveAs(dir.file("real/book.xlsx")).ok);
    // The link's target is relative, pointing into the real folder.
    std::filesystem::create_symlink("real/book.xlsx", dir.file("link.xlsx"));
    b->sheet(0).setData({0, 0}, "via link");
    const SaveResult r = b->saveAs(dir.file("link.xlsx"));
    ASSERT_TRUE(r.ok) << r.error;
    // The link is still a link afterwards, and the file it points to holds the new cell.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.xlsx")));
    auto back = Workbook::open(dir.file("real/book.xlsx"));
    ASSERT_TRUE(back.workbook);
    EXPECT_EQ(back.workbook->sheet(0).cell({0, 0}), CellValue::ofText("via link"));
}

TEST(SaveRead, AFailedSaveWritesNothing) {
    TempFolder dir;
    auto b = Workbook::createNew();
    // A save into a folder that does not exist fails with a reason.
    const SaveResult r = b->saveAs(dir.file("no-such-folder/book.xlsx"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    std::filesystem::create_directory(dir.file("folder.xlsx"));
    const SaveResult d = b->saveAs(dir.file("folder.xlsx"));
    EXPECT_FALSE(d.ok);
    // A folder at the target path is refused as not a file, and nothing else appears in the
    // temporary folder.
    EXPECT_NE(d.error.find("not a file"), std::string::npos);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder.xlsx"}));
}

// Each case saves three times to the same path. The count of open descriptors must be the same
// before and after.
TEST(SaveRead, NoDescriptorOutlivesASave) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::function<void(Workbook&)> fill;
    } cases[] = {
        {"a new workbook's two empty sheets",
         [](Workbook& b) {
             b.sheet(0).setData({0, 0}, "x");
         }},
        {"every sheet empty", [](Workbook&) {}},
        {"fifty more empty sheets",
         [](Workbook& b) {
             for (int i = 0; i < 50; ++i)
                 b.addSheet();
         }},
        {"a sheet with only a row height", [](Workbook& b) { b.sheet(1).setRowHeight(3, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = Workbook::createNew();
        c.fill(*b);
        // The count is taken after filling, so only descriptors opened by the saves are measured.
        const size_t before = openDescriptors();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(b->saveAs(dir.file("book.xlsx")).ok);
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_TRUE(Workbook::inspect(dir.file("book.xlsx")).keptWhole());
    }
}

// A save that cannot be finished leaves no file open: a workbook of more
// sheets than the descriptors left allow is refused before anything is
// written, with the reason; one whose package cannot be made (its folder
// is gone) closes the scratch files of the sheets it had taken.
TEST(SaveRead, ASaveThatCannotBeFinishedLeavesNoDescriptorOpen) {
    TempFolder dir;
    // Grows a new workbook to count sheets and puts each sheet's number in its A1, so no sheet is
    // empty.
    auto manySheets = [](size_t count) {
        auto b = Workbook::createNew();
        while (b->sheetCount() < count)
            b->addSheet();
        for (size_t i = 0; i < count; ++i)
            b->sheet(i).setData({0, 0}, std::to_string(i + 1));
        return b;
    };
    struct Case {
        const char* what;
        size_t sheets;
        // The soft limit on open files during the save.
        rlim_t limit;
        std::function<std::string(Workbook&)> save;
        const char* because;
    } cases[] = {
        {"1,100 one-cell sheets under a limit of 1,024 files", 1100, 1024,
         [&](Workbook& b) { return b.saveAs(dir.file("many.xlsx")).error; },
         "its 1,100 sheets need 1,132 files open at once, and the system lets this program "
         "open only "},
        {"sheets with cells into a folder that is gone", 20, 1024,
         [&](Workbook& b) { return PackageWriter::write(b, dir.file("gone/book.xlsx")); },
         "the workbook: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = manySheets(c.sheets);
        const size_t before = openDescriptors();
        std::string error;
        {
            // The limit holds only inside this block, so the checks after it run under the old
            // limit.
            const SoftFileLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            // The first case is refused by its sheet count before anything is written. The second
            // writes through PackageWriter into a folder that does not exist.
            error = c.save(*b);
        }
        EXPECT_NE(error.find(c.because), std::string::npos) << error;
        EXPECT_EQ(openDescriptors(), before);
    }
    // Neither case leaves any file behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(Templates, AnUnreadableTemplateGivesABlankWorkbookAndANotice) {
    TempFolder dir;
    // The text starts with the zip local-header signature but has nothing readable after it.
    writeFile(dir.file("broken.xlsx"), "PK\x03\x04 broken");
    // A broken template and a missing one each give a blank three-sheet workbook with no file name
    // and a notice naming the path.
    for (const std::string& path : {dir.file("broken.xlsx"), dir.file("missing.xlsx")}) {
        OpenResult r = Workbook::createFromTemplate(path);
        ASSERT_TRUE(r.workbook);
        EXPECT_EQ(r.workbook->sheetCount(), 3u);
        EXPECT_EQ(r.workbook->sheet(0).cellCount(), 0u);
        EXPECT_TRUE(r.workbook->fullName().empty());
        ASSERT_EQ(r.notices.size(), 1u);
        EXPECT_NE(r.notices[0].find(path), std::string::npos) << r.notices[0];
        EXPECT_NE(r.notices[0].find("blank workbook"), std::string::npos) << r.notices[0];
    }
}

TEST(Templates, AReadableTemplateGivesANewWorkbookWithItsContent) {
    TempFolder dir;
    auto t = Workbook::createNew();
    t->sheet(0).rename("Report");
    t->sheet(0).setData({0, 0}, "Heading");
    ASSERT_TRUE(t->addName("Top", "=Report!$A$1"));
    ASSERT_TRUE(t->saveAs(dir.file("template.xlsx")).ok);
    OpenResult r = Workbook::createFromTemplate(dir.file("template.xlsx"));
    ASSERT_TRUE(r.workbook);
    EXPECT_TRUE(r.notices.empty());
    EXPECT_TRUE(r.workbook->fullName().empty()); // saved only under a name of its own
    // The template's defined name comes with it and resolves on the new workbook's sheet.
    EXPECT_EQ(r.workbook->sheet(0).range("Top"), (Area{0, 0, 0, 0}));
    EXPECT_EQ(r.workbook->sheet(0).cell({0, 0}), CellValue::ofText("Heading"));
    EXPECT_EQ(r.workbook->addSheet()->name(), "Sheet4"); // numbered on from the sheets read
}

// Damaged packages of every kind give a reason, never a crash.
TEST(Reading, DamagedPackagesAreUnreadableWithAReason) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "x");
    b->sheet(0).setData({0, 1}, "1");
    ASSERT_TRUE(b->saveAs(dir.file("good.xlsx")).ok);
    const std::string good = readFile(dir.file("good.xlsx"));
    // The good package with every `from` in one part replaced.
    auto edited = [&](const std::string& part, const std::string& from, const std::string& to) {
        // The returned maker copies the good package and replaces text in the one part. Moving on
        // past `to` stops a replacement that contains `from` from being matched again.
        return [=](const std::string& p) {
            writeFile(p, good);
            std::string xml = *packagePart(p, part);
            ASSERT_NE(xml.find(from), std::string::npos) << from;
            for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at))
                xml.replace(at, from.size(), to), at += to.size();
            setPackagePart(p, part, xml);
        };
    };
    // Each case damages one thing: the package itself, the relationship to the workbook, the XML,
    // a cell address off the sheet or off its row, row 0, a value that is not a number, an unknown
    // cell type, a shared string index 7 that is not there, a missing sheet part, or a workbook
    // with no sheets.
    struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"empty", [](const std::string& p) { writeFile(p, ""); }},
        {"not zip", [](const std::string& p) { writeFile(p, std::string(1000, 'x')); }},
        {"no workbook relation",
         edited("_rels/.rels", "relationships/officeDocument", "relationships/x")},
        {"bad xml", edited("xl/workbook.xml", "<sheets>", "<sheets")},
        {"cell outside", edited("xl/worksheets/sheet1.xml", "r=\"A1\"", "r=\"XFE1\"")},
        {"cell of another row", edited("xl/worksheets/sheet1.xml", "r=\"A1\"", "r=\"A2\"")},
        {"row zero", edited("xl/worksheets/sheet1.xml", "<row r=\"1\"", "<row r=\"0\"")},
        {"number not a number", edited("xl/worksheets/sheet1.xml", "<v>1</v>", "<v>one</v>")},
        {"unknown type", edited("xl/worksheets/sheet1.xml", "t=\"inlineStr\"", "t=\"zz\"")},
        {"shared string missing", edited("xl/worksheets/sheet1.xml",
                                         "t=\"inlineStr\"><is><t>x</t></is>", "t=\"s\"><v>7</v>")},
        {"sheet part missing", edited("xl/_rels/workbook.xml.rels", "sheet1.xml", "sheet9.xml")},
        {"no sheets", edited("xl/workbook.xml", "<sheet ", "<nosheet ")},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("damaged.xlsx");
        c.make(path);
        const ReadVerdict v = Workbook::inspect(path);
        EXPECT_FALSE(v.readable) << c.what;
        EXPECT_FALSE(v.error.empty()) << c.what;
        // open must give no workbook for the same file.
        EXPECT_FALSE(Workbook::open(path).workbook) << c.what;
    }
    // A folder path is unreadable as well.
    EXPECT_FALSE(Workbook::inspect(dir.path()).readable); // a folder
}

// A read that only judges a file (before a save over it) keeps no cells,
// and still comes to the verdict of a read that keeps them: the same
// reason, or the same list of what the file holds that would be lost.
TEST(Reading, AJudgingReadComesToTheVerdictOfAFullRead) {
    TempFolder dir;
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // Enough rows that the sheet is read in several runs.
    for (uint32_t r = 0; r < 4000; ++r) {
        s.setData({r, 0}, "row " + std::to_string(r));
        s.setData({r, 1}, std::to_string(r));
    }
    ASSERT_TRUE(b->saveAs(dir.file("good.xlsx")).ok);
    const std::string good = readFile(dir.file("good.xlsx"));
    const std::string sheet = "xl/worksheets/sheet1.xml";
    auto edited = [&](const std::string& from, const std::string& to) {
        return [=](const std::string& p) {
            writeFile(p, good);
            std::string xml = *packagePart(p, sheet);
            const size_t at = xml.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            xml.replace(at, from.size(), to);
            setPackagePart(p, sheet, xml);
        };
    };
    // 40,000 characters is past the 32,767 a cell may hold, as the verdicts below name.
    const std::string longText(40000, 'w');
    // The formula grows by "+1" until it is 9,001 characters long: 1, then 3, 5 and so on.
    std::string longFormula = "1";
    while (longFormula.size() < 9000)
        longFormula += "+1";
    // ssconvert writes the CSV as a package of its own making, where the long field becomes one
    // shared string.
    writeFile(dir.file("in.csv"), "name,count\nalpha,3\n" + longText + ",4\n");
    ASSERT_EQ(run({"ssconvert", dir.file("in.csv"), dir.file("shared.xlsx")}), 0);
    const std::string shared = readFile(dir.file("shared.xlsx"));
    // verdictOf below indexes these cases from 0 in this order, with kept whole as case 0.
    struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"kept whole", [&](const std::string& p) { writeFile(p, good); }},
        {"another writer's shared strings, one too long",
         [&](const std::string& p) { writeFile(p, shared); }},
        {"a cell too long", edited("<t>row 2000</t>", "<t>" + longText + "</t>")},
        {"a formula too long", edited("<c r=\"B2000\"><v>1999</v></c>",
                                      "<c r=\"B2000\"><f>" + longFormula + "</f><v></v></c>")},
        {"a cell written twice", edited("<c r=\"B3000\">", "<c r=\"A3000\">")},
        {"rows out of order", edited("<row r=\"3000\"", "<row r=\"2000\"")},
        {"a comment with a row end in it",
         edited("<row r=\"2500\"", "<!-- </row> --><row r=\"2500\"")},
        {"a row format", edited("<row r=\"3500\"", "<row r=\"3500\" s=\"1\" customFormat=\"1\"")},
        {"another encoding",
         [&](const std::string& p) {
             writeFile(p, good);
             std::string xml = *packagePart(p, sheet);
             xml.replace(xml.find("UTF-8"), 5, "ISO-8859-1");
             // "row 100<" is matched with its bracket so it does not hit the start of "row 1000".
             // The é goes in as a single Latin-1 byte.
             xml.replace(xml.find("row 100<"), 7, "r\xE9w 100");
             setPackagePart(p, sheet, xml);
         }},
        {"a document type among the rows",
         edited("<row r=\"1000\"", "<!DOCTYPE x><row r=\"1000\"")},
        {"rows cut off",
         [&](const std::string& p) {
             writeFile(p, good);
             const std::string xml = *packagePart(p, sheet);
             // The sheet stops just before row 3000, without its closing tags.
             setPackagePart(p, sheet, xml.substr(0, xml.find("<row r=\"3000\"")));
         }},
        {"more number formats than a workbook keeps",
         [&](const std::string& p) {
             writeFile(p, good);
             // 300 numbers, each in a format of its own.
             const int n = 300;
             // The plain format sits at style index 0, so style r uses format 164 + r - 1.
             std::string fmts, xfs = "<xf numFmtId=\"0\"/>";
             for (int i = 0; i < n; ++i) {
                 // Ids run from 164 up, each code with one more zero after the point, so all 300
                 // formats differ.
                 fmts += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0." +
                         std::string(size_t(i + 1), '0') + "\"/>";
                 xfs +=
                     "<xf numFmtId=\"" + std::to_string(164 + i) + "\" applyNumberFormat=\"1\"/>";
             }
             setPackagePart(
                 p, "xl/styles.xml",
                 "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                 "main\"><numFmts count=\"" +
                     std::to_string(n) + "\">" + fmts + "</numFmts><cellXfs count=\"" +
                     std::to_string(n + 1) + "\">" + xfs + "</cellXfs></styleSheet>");
             std::string xml = *packagePart(p, sheet);
             // B1 to B300 each get a style index of their own.
             for (int r = 1; r <= n; ++r) {
                 const std::string cell = "<c r=\"B" + std::to_string(r) + "\">";
                 xml.replace(xml.find(cell), cell.size(),
                             "<c r=\"B" + std::to_string(r) + "\" s=\"" + std::to_string(r) +
                                 "\">");
             }
             setPackagePart(p, sheet, xml);
         }},
    };
    // inspect and open must agree on whether the file reads, on what is not kept and on the
    // reason.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.xlsx");
        c.make(path);
        const ReadVerdict judged = Workbook::inspect(path);
        const OpenResult opened = Workbook::open(path);
        EXPECT_EQ(judged.readable, opened.workbook != nullptr);
        EXPECT_EQ(judged.notKept, opened.notKept);
        if (!judged.readable) {
            // open's error is inspect's reason, after the quoted path.
            EXPECT_EQ("\"" + path + "\" could not be read as a workbook: " + judged.error,
                      opened.error);
        }
    }
    // The cases above judge differently.
    EXPECT_TRUE(Workbook::inspect(dir.file("good.xlsx")).keptWhole());
    // Remakes case i and gives the first item not kept, an empty text when it is kept whole, or
    // "unreadable".
    auto verdictOf = [&](size_t i) {
        cases[i].make(dir.file("case.xlsx"));
        const ReadVerdict v = Workbook::inspect(dir.file("case.xlsx"));
        return v.readable ? (v.notKept.empty() ? "" : v.notKept.front()) : "unreadable";
    };
    EXPECT_EQ(verdictOf(1), "cells longer than 32,767 characters");
    EXPECT_EQ(verdictOf(2), "cells longer than 32,767 characters");
    EXPECT_EQ(verdictOf(3), "formulas this program cannot check");
    // A cell written twice, a comment holding a row end, and another encoding are all kept whole.
    EXPECT_EQ(verdictOf(4), "");
    // Rows out of order, a document type among the rows, and rows cut off are all unreadable.
    EXPECT_EQ(verdictOf(5), "unreadable");
    EXPECT_EQ(verdictOf(6), "");
    EXPECT_EQ(verdictOf(7), "row formats");
    EXPECT_EQ(verdictOf(8), "");
    EXPECT_EQ(verdictOf(9), "unreadable");
    EXPECT_EQ(verdictOf(10), "unreadable");
    EXPECT_EQ(verdictOf(11), "more number formats than this program keeps");
}

// A part's size comes from the package itself: one that claims more than
// the reader takes is refused before anything is allocated for it.
TEST(Reading, APartClaimingAHugeSizeIsRefusedBeforeItIsRead) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "x");
    ASSERT_TRUE(b->saveAs(dir.file("book.xlsx")).ok);
    std::string zip = readFile(dir.file("book.xlsx"));
    const std::string part = "xl/worksheets/sheet1.xml";
    // The uncompressed size in the local header (offset 22) and in the
    // central directory (offset 24), both set to 2 GiB.
    int patched = 0;
    // Local headers hold the uncompressed size at offset 22 and the name at 30. Central directory
    // entries hold them at 24 and 46.
    for (const auto& [signature, sizeAt, nameAt] :
         {std::tuple{std::string("PK\x03\x04"), 22, 30},
          std::tuple{std::string("PK\x01\x02"), 24, 46}}) {
        // Searching on from at + 4 finds every header, and only those naming the sheet part are
        // patched.
        for (size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 4)) {
            if (zip.compare(at + nameAt, part.size(), part) != 0)
                continue;
            zip.replace(at + sizeAt, 4, std::string("\x00\x00\x00\x80", 4));
            ++patched;
        }
    }
    // Exactly one local header and one directory entry must name the part.
    ASSERT_EQ(patched, 2);
    writeFile(dir.file("book.xlsx"), zip);
    const ReadVerdict v = Workbook::inspect(dir.file("book.xlsx"));
    EXPECT_FALSE(v.readable);
    EXPECT_NE(v.error.find("too large"), std::string::npos) << v.error;
}

TEST(Reading, PartNamesAreMatchedWithoutCaseAndDroppedContentIsNamed) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "x");
    ASSERT_TRUE(b->saveAs(dir.file("book.xlsx")).ok);
    const std::string rels = *packagePart(dir.file("book.xlsx"), "xl/_rels/workbook.xml.rels");
    std::string upper = rels;
    // The 21 characters "worksheets/sheet1.xml" in the relationship's target are put in another
    // letter case.
    upper.replace(upper.find("worksheets/sheet1.xml"), 21, "WorkSheets/Sheet1.XML");
    ASSERT_TRUE(setPackagePart(dir.file("book.xlsx"), "xl/_rels/workbook.xml.rels", upper));
    OpenResult r = Workbook::open(dir.file("book.xlsx"));
    ASSERT_TRUE(r.workbook) << r.error;
    EXPECT_EQ(r.workbook->sheet(0).cell({0, 0}), CellValue::ofText("x"));
    EXPECT_TRUE(r.notKept.empty());

    // Adding a drawings part still lets the workbook be read, but lists drawings as not kept.
    ASSERT_TRUE(setPackagePart(dir.file("book.xlsx"), "xl/drawings/drawing1.xml", "<wsDr/>"));
    r = Workbook::open(dir.file("book.xlsx"));
    ASSERT_TRUE(r.workbook);
    EXPECT_EQ(r.notKept, (std::vector<std::string>{"drawings"}));
}

// ssconvert writes a package of its own making, and the reader must type its cells as text and
// numbers.
TEST(Reading, AnotherWritersWorkbookIsReadWithWhatItHolds) {
    TempFolder dir;
    writeFile(dir.file("in.csv"), "name,count\nalpha,3\nbeta,4.5\n");
    ASSERT_EQ(run({"ssconvert", dir.file("in.csv"), dir.file("other.xlsx")}), 0);
    OpenResult r = Workbook::open(dir.file("other.xlsx"));
    ASSERT_TRUE(r.workbook) << r.error;
    const Worksheet& s = r.workbook->sheet(0);
    EXPECT_EQ(s.cell({0, 0}), CellValue::ofText("name"));
    EXPECT_EQ(s.cell({1, 1}), CellValue::ofNumber(3));
    EXPECT_EQ(s.cell({2, 1}), CellValue::ofNumber(4.5));
}

} // namespace
