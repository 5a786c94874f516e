// The text importer: query-table parsing, Windows-1252 decoding, typing,
// the sheet limits and column widths.
#include "platform/workbook/TextImport.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zel::workbook;
using namespace workbooktest;

using Records = std::vector<std::vector<std::string>>;

// Sink that gathers each field's bytes into a list of records. It keeps one record open at all
// times: it starts with one empty record, and each endRecord() opens a new one.
struct Collect : TextRecordParser::Sink {
    Records records{{}};
    // The flag argument is ignored, so the cases compare fields by their bytes alone.
    void field(std::string_view bytes, bool) override { records.back().emplace_back(bytes); }
    void endRecord() override { records.emplace_back(); }
    // Drops the record still open at the end. Empty text gives {{}} and so {}, and "a\n" gives
    // {{"a"},{}} and so {{"a"}}. Because of this, a case whose last line has no line end only
    // passes if finish() closes that line as a record.
    Records done() {
        // Never empty here, because records starts with one element and only grows.
        records.pop_back();
        return records;
    }
};

// With piece 0 the whole text goes to the parser in one feed. Otherwise it goes in slices of piece
// bytes, and the parser must carry its state (a CR before an LF, a half-read doubled qualifier)
// across feed() calls.
Records parse(const std::string& text, const QueryTableSettings& s, size_t piece = 0) {
    Collect c;
    TextRecordParser p(s, c);
    if (piece == 0) {
        p.feed(text);
    } else {
        // For a 5-byte text with piece 2, this feeds "ab", "cd", "e". substr clamps the last slice
        // to the bytes that remain.
        for (size_t i = 0; i < text.size(); i += piece)
            p.feed(std::string_view(text).substr(i, piece));
    }
    // Called once, after every feed.
    p.finish();
    return c.done();
}

// The default settings, which the cases rely on to split at tabs and to quote with double quotes.
QueryTableSettings tab() {
    return {};
}
QueryTableSettings comma() {
    QueryTableSettings s;
    s.tabDelimiter = false;
    s.commaDelimiter = true;
    return s;
}
// Works on a copy passed by value, so the settings that are shared stay as they were. The lambdas
// use the comma operator to set two fields in one statement.
QueryTableSettings with(QueryTableSettings s, std::function<void(QueryTableSettings&)> f) {
    f(s);
    return s;
}

TEST(TextImport, QueryTableParsing) {
    struct {
        const char* what;
        std::string text;
        QueryTableSettings settings;
        Records records;
    } rows[] = {
        {"tabs, CR LF", "a\tb\r\nc\td\r\n", tab(), {{"a", "b"}, {"c", "d"}}},
        {"LF and CR ends, no last end", "a\nb\rc", tab(), {{"a"}, {"b"}, {"c"}}},
        {"an empty line is an empty row", "a\n\nb\n", tab(), {{"a"}, {""}, {"b"}}},
        {"empty fields", "\ta\t\t", tab(), {{"", "a", "", ""}}},
        {"comma only", "a,b\tc", comma(), {{"a", "b\tc"}}},
        {"semicolon",
         "a;b,c",
         with(tab(), [](auto& s) { s.tabDelimiter = false, s.semicolonDelimiter = true; }),
         {{"a", "b,c"}}},
        {"space",
         "a b  c",
         with(tab(), [](auto& s) { s.tabDelimiter = false, s.spaceDelimiter = true; }),
         {{"a", "b", "", "c"}}},
        {"other delimiter",
         "a|b|c",
         with(tab(), [](auto& s) { s.tabDelimiter = false, s.otherDelimiter = '|'; }),
         {{"a", "b", "c"}}},
        {"other delimiter of the upper half",
         "a\xFD"
         "b",
         with(tab(), [](auto& s) { s.otherDelimiter = '\xFD'; }),
         {{"a", "b"}}},
        {"several at once",
         "a,b;c\td",
         with(tab(), [](auto& s) { s.commaDelimiter = true, s.semicolonDelimiter = true; }),
         {{"a", "b", "c", "d"}}},
        {"consecutive off", "a,,b,", comma(), {{"a", "", "b", ""}}},
        {"consecutive on",
         "a,,,b,\n,,c",
         with(comma(), [](auto& s) { s.consecutiveDelimiter = true; }),
         {{"a", "b", ""}, {"", "c"}}},
        {"quoted delimiter", "\"a,b\",c", comma(), {{"a,b", "c"}}},
        {"doubled qualifier", "\"say \"\"hi\"\"\",x", comma(), {{"say \"hi\"", "x"}}},
        {"quoted line break", "\"one\r\ntwo\",3\n4", comma(), {{"one\r\ntwo", "3"}, {"4"}}},
        {"qualifier inside a field is text", "ab\"c,d", comma(), {{"ab\"c", "d"}}},
        {"text after the closing qualifier", "\"ab\"cd,e", comma(), {{"abcd", "e"}}},
        {"quote left open runs to the end", "\"open,a\nb", comma(), {{"open,a\nb"}}},
        {"single quote qualifier",
         "'a,b',\"c",
         with(comma(), [](auto& s) { s.textQualifier = TextQualifier::SingleQuote; }),
         {{"a,b", "\"c"}}},
        {"no qualifier",
         "\"a,b\"",
         with(comma(), [](auto& s) { s.textQualifier = TextQualifier::None; }),
         {{"\"a", "b\""}}},
        {"quoted consecutive",
         "\"a\",,\"b\"",
         with(comma(), [](auto& s) { s.consecutiveDelimiter = true; }),
         {{"a", "b"}}},
        {"start row",
         "skip\r\nskip too\r\nkeep\tthis\n",
         with(tab(), [](auto& s) { s.startRow = 3; }),
         {{"keep", "this"}}},
        {"start row counts lines, not quoted records",
         "\"a\nb\"\nc\n",
         with(tab(), [](auto& s) { s.startRow = 2; }),
         {{"b\""}, {"c"}}},
        {"start row past the end", "a\nb\n", with(tab(), [](auto& s) { s.startRow = 9; }), {}},
        {"NUL and high bytes are data",
         std::string("a\0b\t\xE9\x80", 6),
         tab(),
         {{std::string("a\0b", 3), "\xE9\x80"}}},
        {"empty text", "", tab(), {}},
    };
    // Each case must give the same records whether it is fed whole or one byte at a time.
    for (const auto& r : rows) {
        EXPECT_EQ(parse(r.text, r.settings), r.records) << r.what;
        EXPECT_EQ(parse(r.text, r.settings, 1), r.records) << r.what << " (byte by byte)";
    }
}

TEST(TextImport, FillsTheSheetTypedAndDecodedFromWindows1252) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    const std::string text = "Caf\xE9\t\x80 5\t1,234.50\t\"=1+1\"\n"
                             "\x93quoted\x94\tFALSE\t-7\t=cmd|' /C calc'!A0\n";
    // Imports at row 2, column 1, with default settings, which means tab-delimited.
    const ImportResult r = importText(s, {2, 1}, text, QueryTableSettings{});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.notices.empty());
    // Two records placed from row 2 end at row 3, and four fields placed from column 1 end at
    // column 4.
    EXPECT_EQ(r.area, (Area{2, 1, 3, 4}));
    EXPECT_EQ(r.records, 2u);
    // The byte E9 comes out as the UTF-8 bytes C3 A9.
    EXPECT_EQ(s.cell({2, 1}), CellValue::ofText("Caf\xC3\xA9"));
    // After decoding, the euro sign and " 5" do not read as a number, so the field stays text.
    EXPECT_EQ(s.cell({2, 2}), CellValue::ofText("\xE2\x82\xAC 5"));
    EXPECT_EQ(s.cell({2, 3}), CellValue::ofNumber(1234.5));
    // The qualifiers are removed, and the field remains text rather than a formula, as the
    // unquoted one below does too.
    EXPECT_EQ(s.cell({2, 4}), CellValue::ofText("=1+1"));
    EXPECT_EQ(s.cell({3, 1}), CellValue::ofText("\xE2\x80\x9Cquoted\xE2\x80\x9D"));
    EXPECT_EQ(s.cell({3, 2}), CellValue::ofBoolean(false));
    EXPECT_EQ(s.cell({3, 3}), CellValue::ofNumber(-7));
    EXPECT_EQ(s.cell({3, 4}), CellValue::ofText("=cmd|' /C calc'!A0"));
    // Autofit: columns of the import get widths, others none.
    EXPECT_TRUE(s.columnWidth(1) && s.columnWidth(4));
    EXPECT_FALSE(s.columnWidth(0));
    EXPECT_FALSE(s.columnWidth(5));
}

// Fills a 3-by-4 block with "old", then imports three records of 3, 1 and 2 fields. The area is as
// wide as the widest record, columns 0 to 2, so column 3 lies outside it.
TEST(TextImport, OverwritesItsWholeArea) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            s.setData({r, c}, "old");
    importText(s, {0, 0}, "a\tb\tc\nd\n\te\n", QueryTableSettings{});
    EXPECT_EQ(s.cell({0, 2}), CellValue::ofText("c"));
    EXPECT_EQ(s.cell({1, 1}), CellValue::empty());       // short row cleared to the area's width
    EXPECT_EQ(s.cell({2, 0}), CellValue::empty());       // empty field cleared
    EXPECT_EQ(s.cell({0, 3}), CellValue::ofText("old")); // outside the area
}

// Record 1 fits. Record 2 has one field too many, and record 3 has one character too many in its
// first field.
TEST(TextImport, BeyondTheSheetLimitsTheUserIsToldAndWhatFitsIsKept) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    std::string wide;
    // Writes the numbers 1 to kMaxColumns+1 with a tab after each one but the last, which gets a
    // line end instead.
    for (uint32_t i = 1; i <= kMaxColumns + 1; ++i)
        wide += std::to_string(i) + (i <= kMaxColumns ? "\t" : "\n");
    const std::string text =
        "short\n" + wide + std::string(kMaxCellCharacters + 1, 'x') + "\tend\n";
    const ImportResult r = importText(s, {0, 0}, text, QueryTableSettings{});
    ASSERT_TRUE(r.ok);
    // Fields are numbered from 1, so the last column that fits, kMaxColumns-1, holds the number
    // kMaxColumns. The extra field is dropped.
    EXPECT_EQ(s.cell({1, kMaxColumns - 1}), CellValue::ofNumber(kMaxColumns));
    // The over-long field is cut to the limit and is not dropped.
    EXPECT_TRUE(s.cell({2, 0}).text == std::string(kMaxCellCharacters, 'x'));
    EXPECT_EQ(s.cell({2, 1}), CellValue::ofText("end"));
    ASSERT_EQ(r.notices.size(), 2u);
    // Each notice gives a count of the records hit and the number of the first record hit,
    // counting from 1.
    EXPECT_NE(r.notices[0].find("1 line with more fields than fit up to column XFD"),
              std::string::npos)
        << r.notices[0];
    EXPECT_NE(r.notices[0].find("record 2"), std::string::npos) << r.notices[0];
    EXPECT_NE(r.notices[1].find("1 field longer than the 32,767 characters"), std::string::npos)
        << r.notices[1];
    EXPECT_NE(r.notices[1].find("record 3"), std::string::npos) << r.notices[1];
}

TEST(TextImport, RowsBelowTheLastRowAreToldAndNotImported) {
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    // Starting two rows above the end, only "1" and "2" fit, and records 3 and 4 are dropped.
    const ImportResult r = importText(s, {kMaxRows - 2, 0}, "1\n2\n3\n4\n", QueryTableSettings{});
    EXPECT_EQ(s.cell({kMaxRows - 1, 0}), CellValue::ofNumber(2));
    EXPECT_EQ(r.area, (Area{kMaxRows - 2, 0, kMaxRows - 1, 0}));
    ASSERT_EQ(r.notices.size(), 1u);
    // The row is written 1-based, so kMaxRows-1 counted from 0 is row 1,048,576.
    EXPECT_NE(r.notices[0].find("2 lines more than fit below row 1,048,576"), std::string::npos)
        << r.notices[0];
    EXPECT_NE(r.notices[0].find("record 3"), std::string::npos) << r.notices[0];
}

TEST(TextImport, ReadsAFileInPiecesAndRefusesWhatIsNoFile) {
    TempFolder dir;
    std::string text;
    // Every line gives two fields, a text and a number.
    for (int i = 0; i < 200000; ++i)
        text += "row" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    writeFile(dir.file("capture.tmp"), text);
    auto b = Workbook::createNew();
    Worksheet& s = b->sheet(0);
    ImportResult r = importTextFile(s, {0, 0}, dir.file("capture.tmp"), QueryTableSettings{});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.records, 200000u);
    EXPECT_EQ(s.cell({199999, 1}), CellValue::ofNumber(199999));
    // 200000 records times 2 fields gives 400000 cells, so nothing is written outside the imported
    // rows.
    EXPECT_EQ(s.cellCount(), 400000u);

    // A missing path fails with ok false, and the error names the file.
    r = importTextFile(s, {0, 0}, dir.file("missing.tmp"), QueryTableSettings{});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("missing.tmp"), std::string::npos);
    // A folder fails as "not a file".
    r = importTextFile(s, {0, 0}, dir.path(), QueryTableSettings{});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not a file"), std::string::npos);
}

} // namespace
