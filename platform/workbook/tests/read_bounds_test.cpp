// Packages made to ask much of a reader: small files whose parts unpack to
// more than a workbook may hold are refused, before anything is built of
// them, with a reason that names the bound they passed; what a reader
// leaves out of a part still shows in the verdict. What they cost in
// memory is measured by bench/workbook_read_bench.
#include "platform/workbook/Workbook.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <string>

namespace {

using namespace zel::workbook;
using namespace workbooktest;

const std::string kSheetPart = "xl/worksheets/sheet1.xml";

std::string sheetXml(const std::string& inside, const char* encoding = "UTF-8") {
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
           "\" standalone=\"yes\"?>\n<worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           inside + "</worksheet>";
}

std::string repeated(const std::string& unit, size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// The text as UTF-16 (little-endian, with its byte-order mark); ASCII only.
std::string utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A workbook of one sheet whose sheet part is `sheet`.
std::string packageWithSheet(const TempFolder& dir, const std::string& name,
                             const std::string& sheet) {
    const std::string path = dir.file(name);
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "x");
    EXPECT_TRUE(b->saveAs(path).ok);
    EXPECT_TRUE(setPackagePart(path, kSheetPart, sheet));
    return path;
}

TEST(ReadBounds, PartsPassingWhatAWorkbookHoldsAreRefusedNamingTheBound) {
    TempFolder dir;
    std::string manyNames;
    for (int i = 0; i < 1025; ++i)
        manyNames += "<n" + std::to_string(i) + "/>";
    struct {
        const char* what;
        std::string sheet;
        std::string reason; // empty: read
    } cases[] = {
        {"a row of more cells than a sheet has columns",
         sheetXml("<sheetData><row r=\"1\">" + repeated("<c/>", 16385) + "</row></sheetData>"),
         "a row of its part xl/worksheets/sheet1.xml holds more than 16,384 cells, the columns "
         "of a sheet"},
        {"the same cell written more often than a sheet has columns",
         sheetXml("<sheetData><row r=\"1\">" + repeated("<c r=\"A1\"/>", 16385) +
                  "</row></sheetData>"),
         "a row of its part xl/worksheets/sheet1.xml holds more than 16,384 cells, the columns "
         "of a sheet"},
        {"a full row",
         sheetXml("<sheetData><row r=\"1\">" + repeated("<c/>", 16384) + "</row></sheetData>"), ""},
        {"a row of more elements than its cells may hold",
         sheetXml("<sheetData><row r=\"1\"><c>" + repeated("<x/>", 262144) +
                  "</c></row></sheetData>"),
         "a row of its part xl/worksheets/sheet1.xml holds more than 262,144 elements and "
         "attributes"},
        {"column settings beyond the rest's bound",
         sheetXml("<cols>" + repeated("<col min=\"1\" max=\"1\"/>", 350000) +
                  "</cols><sheetData/>"),
         "its part xl/worksheets/sheet1.xml holds more than 1,048,576 elements and attributes "
         "besides its rows"},
        {"elements of more names than a sheet has kinds", sheetXml("<sheetData/>" + manyNames),
         "its part xl/worksheets/sheet1.xml holds elements of more than 1,024 names"},
        {"a part in UTF-16 larger than is read whole",
         utf16(sheetXml("<sheetData>" + repeated("<row/>", 400000) + "</sheetData>", "UTF-16")),
         "its part xl/worksheets/sheet1.xml is larger than 4 MiB and cannot be read in pieces "
         "(it is in UTF-16 or UTF-32, or has a document type)"},
        {"a small part in UTF-16",
         utf16(sheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData>",
                        "UTF-16")),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = packageWithSheet(dir, "case.xlsx", c.sheet);
        const ReadVerdict judged = Workbook::inspect(path);
        const OpenResult opened = Workbook::open(path);
        if (c.reason.empty()) {
            EXPECT_TRUE(judged.readable) << judged.error;
            EXPECT_TRUE(opened.workbook) << opened.error;
            continue;
        }
        EXPECT_FALSE(judged.readable);
        EXPECT_EQ(judged.error, c.reason);
        EXPECT_EQ(opened.error, "\"" + path + "\" could not be read as a workbook: " + c.reason);
    }
}

// Elements the reader does not read are left out of what it parses, but
// not out of the verdict: a sheet of many merged cells and formats is
// still one the program would not keep whole, and its cells still read.
TEST(ReadBounds, WhatTheReaderLeavesOutStillShowsInTheVerdict) {
    TempFolder dir;
    std::string merged, formats;
    for (int i = 1; i <= 200000; ++i) {
        merged += "<mergeCell ref=\"A" + std::to_string(i) + ":B" + std::to_string(i) + "\"/>";
        if (i <= 1000)
            formats += "<conditionalFormatting sqref=\"C" + std::to_string(i) +
                       "\"><cfRule type=\"cellIs\" priority=\"1\"><formula>1</formula></cfRule>"
                       "</conditionalFormatting>";
    }
    const std::string path = packageWithSheet(
        dir, "merged.xlsx",
        sheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData>" + formats +
                 "<mergeCells count=\"200000\">" + merged + "</mergeCells>"));
    const OpenResult opened = Workbook::open(path);
    ASSERT_TRUE(opened.workbook) << opened.error;
    EXPECT_EQ(opened.workbook->sheet(0).cell({0, 0}), CellValue::ofNumber(42));
    const std::vector<std::string> notKept = {"conditional formats", "merged cells"};
    EXPECT_EQ(opened.notKept, notKept);
    EXPECT_EQ(Workbook::inspect(path).notKept, notKept);
}

// A part declared Latin-1 is read a run at a time like any other, and its
// text is read as Latin-1.
TEST(ReadBounds, ALatinOnePartIsReadInPiecesWithItsText) {
    TempFolder dir;
    std::string rows;
    for (int r = 1; r <= 20000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                "\" t=\"inlineStr\"><is><t>caf\xE9 " + std::to_string(r) + "</t></is></c></row>";
    const std::string path = packageWithSheet(
        dir, "latin.xlsx", sheetXml("<sheetData>" + rows + "</sheetData>", "ISO-8859-1"));
    const OpenResult opened = Workbook::open(path);
    ASSERT_TRUE(opened.workbook) << opened.error;
    EXPECT_TRUE(opened.notKept.empty());
    EXPECT_EQ(opened.workbook->sheet(0).cell({0, 0}), CellValue::ofText("caf\xC3\xA9 1"));
    EXPECT_EQ(opened.workbook->sheet(0).cell({19999, 0}), CellValue::ofText("caf\xC3\xA9 20000"));
}

// The parser's allocations fail, as under an address-space limit: the
// reason says so, not that the file is damaged.
TEST(ReadBounds, RunningOutOfMemoryIsToldAsSuch) {
    TempFolder dir;
    auto b = Workbook::createNew();
    b->sheet(0).setData({0, 0}, "x");
    ASSERT_TRUE(b->saveAs(dir.file("book.xlsx")).ok);
    struct FailingAllocations {
        FailingAllocations() {
            pugi::set_memory_management_functions([](size_t) -> void* { return nullptr; },
                                                  std::free);
        }
        ~FailingAllocations() { pugi::set_memory_management_functions(std::malloc, std::free); }
    };
    ReadVerdict v;
    {
        FailingAllocations failing;
        v = Workbook::inspect(dir.file("book.xlsx"));
    }
    EXPECT_FALSE(v.readable);
    EXPECT_EQ(v.error.rfind("there was not enough memory to read", 0), 0u) << v.error;
    EXPECT_TRUE(Workbook::inspect(dir.file("book.xlsx")).readable);
}

} // namespace
