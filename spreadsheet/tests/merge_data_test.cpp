// Merge-data blocks: header lines, delimited blocks through the text
// importer, fixed-width grids, names, and the temporary file.
#include "spreadsheet/cMergeData.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zel::workbook;
using zel::sheet::cMergeData;

namespace {

std::string textAt(const Worksheet& s, const char* cell) {
    const CellValue v = s.cell(parseArea(cell)->topLeft());
    if (v.kind == CellKind::Number) {
        std::string n = std::to_string(v.number);
        n.erase(n.find_last_not_of('0') + 1);
        if (n.back() == '.')
            n.pop_back();
        return n;
    }
    return v.text;
}

// Maps "C:\name" into the test's folder and refuses the rest.
zel::HostPathMapper::Result mapInto(const std::string& folder, const std::string& host) {
    if (host.rfind("C:\\", 0) == 0)
        return {true, folder + "/" + host.substr(3), {}};
    return {false, {}, "the path has no drive letter"};
}

class MergeData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.made());
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", tmp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The block's lines fed to a fresh object on Sheet1, then completed.
    Worksheet& run(const std::vector<std::string>& lines, const std::string& start = "",
                   const std::string& name = "", bool complete = true) {
        cMergeData m([this](const std::string& h) { return mapInto(files_.path(), h); });
        m.SetWorkSheet(sheet_);
        m.SetMergeCell(start);
        m.SetMergeNameRange(name);
        for (const auto& l : lines)
            m.ParseMergeData(l);
        leftBeforeEnd_ = tempFiles();
        if (complete)
            m.CompleteMergeData();
        notices_ = m.takeNotices();
        return book_->sheet(0);
    }
    std::vector<std::string> tempFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
            out.push_back(e.path().filename().string());
        return out;
    }

    zeltest::TempFolder tmp_{"mergetmp"};
    zeltest::TempFolder files_{"mergefiles"};
    std::string oldTmp_;
    bool hadTmp_ = false;
    std::unique_ptr<Workbook> book_ = Workbook::createNew();
    Worksheet* sheet_ = &book_->sheet(0);
    std::vector<std::string> leftBeforeEnd_;
    Notices notices_;
};

TEST_F(MergeData, CsvAndTabBlocksImportTheirLinesAsData) {
    Worksheet& s =
        run({"TYPE:CSV", "Name,Time,Sum", "Ann,12:30,=1+1", "Bob,9:05,7"}, "B2", "Sales");
    EXPECT_EQ(textAt(s, "B2"), "Name");
    // A data line holding a ":" under another key is data: the time of
    // day it holds, as a spreadsheet program reads it.
    EXPECT_EQ(s.cell(parseArea("C3")->topLeft()), CellValue::ofNumber(45000.0 / 86400, "h:mm"));
    EXPECT_EQ(s.cell(parseArea("C4")->topLeft()), CellValue::ofNumber(32700.0 / 86400, "h:mm"));
    // Merge data never becomes a formula.
    EXPECT_EQ(s.cell(parseArea("D3")->topLeft()), CellValue::ofText("=1+1"));
    EXPECT_EQ(textAt(s, "D4"), "7");
    // The query table's name belongs to the sheet and covers the import.
    const DefinedName* n = book_->findName("Sales", sheet_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->refersTo, "=Sheet1!$B$2:$D$4");
    EXPECT_EQ(n->scopeSheetId, sheet_->id());
    // The lines went through a temporary file of the block, gone now.
    ASSERT_EQ(leftBeforeEnd_.size(), 1u);
    EXPECT_EQ(leftBeforeEnd_[0].rfind("xls", 0), 0u);
    EXPECT_TRUE(tempFiles().empty());

    Worksheet& t = run({"type:tab", "a\tb,c"}, "A10");
    EXPECT_EQ(textAt(t, "A10"), "a");
    EXPECT_EQ(textAt(t, "B10"), "b,c");
}

TEST_F(MergeData, ASpaceAfterTheTypeColonDropsTheData) {
    Worksheet& s = run({"type: csv", "a,b"});
    EXPECT_EQ(s.cellCount(), 0u);
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(MergeData, ANamedFileIsImportedOnlyWithoutDataLines) {
    std::ofstream(files_.path() + "/in.csv") << "x,1\r\ny,2\r\n";
    Worksheet& s = run({"type:csv", "filename:C:\\in.csv"});
    EXPECT_EQ(textAt(s, "A2"), "y");
    EXPECT_EQ(textAt(s, "B2"), "2");
    // The named file is the host's: it stays.
    EXPECT_TRUE(std::filesystem::exists(files_.path() + "/in.csv"));

    Worksheet& t = run({"type:csv", "filename:C:\\in.csv", "z,3"}, "D1");
    EXPECT_EQ(textAt(t, "D1"), "z");
    EXPECT_TRUE(t.cell({1, 3}).kind == CellKind::Empty);
}

TEST_F(MergeData, ARefusedFileNameIsAFileThatCannotBeOpened) {
    Worksheet& s = run({"type:csv", "filename:\\\\server\\share\\in.csv"});
    EXPECT_EQ(s.cellCount(), 0u);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find("the path has no drive letter"), std::string::npos);
}

TEST_F(MergeData, TheTemporaryFileGoesOnEveryPath) {
    // No worksheet: nothing is imported, the file still goes.
    sheet_ = nullptr;
    run({"type:csv", "a,b"});
    EXPECT_EQ(leftBeforeEnd_.size(), 1u);
    EXPECT_TRUE(tempFiles().empty());
    // A start cell the sheet does not take.
    sheet_ = &book_->sheet(0);
    run({"type:csv", "a,b"}, "ZZZZ1");
    EXPECT_TRUE(tempFiles().empty());
    // A block never completed (the definition ended inside it).
    run({"type:csv", "a,b"}, "", "", false);
    EXPECT_EQ(leftBeforeEnd_.size(), 1u);
    EXPECT_TRUE(tempFiles().empty());
    // A filename line after data lines drops their file.
    std::ofstream(files_.path() + "/f.csv") << "q\r\n";
    run({"type:csv", "a,b", "filename:C:\\f.csv"}, "", "", false);
    EXPECT_TRUE(leftBeforeEnd_.empty());
}

TEST_F(MergeData, FixedWidthFieldsFollowTheWidthList) {
    // Marker at 1, field 1 at 3..12, field 2 (multi-line) at 14..33.
    Worksheet& s =
        run({"type:fixed", "width:10,20:1", "x Alpha      Beta  ", "x Gamma      =1+1", "x Delta"},
            "B2", "Block");
    EXPECT_EQ(textAt(s, "B2"), "Alpha");
    EXPECT_EQ(textAt(s, "C2"), "Beta");
    EXPECT_EQ(s.cell(parseArea("C3")->topLeft()), CellValue::ofText("=1+1"));
    EXPECT_EQ(textAt(s, "B4"), "Delta");
    EXPECT_EQ(s.usedArea(), parseArea("B2:C4"));
    // Fitted columns B and C; the name belongs to the workbook.
    EXPECT_TRUE(s.columnWidth(1).has_value());
    EXPECT_TRUE(s.columnWidth(2).has_value());
    const DefinedName* n = book_->findName("Block", nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->refersTo, "=Sheet1!$B$2:$C$4");
    EXPECT_EQ(n->scopeSheetId, 0u);
}

TEST_F(MergeData, MarkedRecordsSpanSeveralLines) {
    const std::string m = "\x01";
    Worksheet& s = run({"type:fixed", "width:4,4:1", m + " aaaa bbbb", "  cccc dddd", "  eeee ffff",
                        m + " gggg hhhh"});
    // The plain column joins its lines; the multi-line column goes down.
    EXPECT_EQ(textAt(s, "A1"), "aaaa\ncccc\neeee");
    EXPECT_EQ(textAt(s, "B1"), "bbbb");
    EXPECT_EQ(textAt(s, "B2"), "dddd");
    EXPECT_EQ(textAt(s, "B3"), "ffff");
    // The next record starts below the deepest row used.
    EXPECT_EQ(textAt(s, "A4"), "gggg");
    EXPECT_EQ(textAt(s, "B4"), "hhhh");
}

TEST_F(MergeData, BadWidthsAndMissingHeadersLoseOnlyWhatTheyShape) {
    // A width that is not a 16-bit number leaves its column empty.
    Worksheet& s = run({"type:fixed", "width:x,3,70000", "m  abc def"});
    EXPECT_EQ(s.cell({0, 0}).kind, CellKind::Empty);
    EXPECT_EQ(textAt(s, "B1"), "abc");
    EXPECT_EQ(s.cell({0, 2}).kind, CellKind::Empty);
    // Fixed lines without a width list, and data before a type, are lost.
    Worksheet& t = run({"type:fixed", "m abc"}, "D1");
    EXPECT_EQ(t.cell({0, 3}).kind, CellKind::Empty);
    Worksheet& u = run({"a,b"}, "E1");
    EXPECT_EQ(u.cell({0, 4}).kind, CellKind::Empty);
}

TEST_F(MergeData, TheFixedGridGrowsPastThirtyTwoThousandRows) {
    std::vector<std::string> lines = {"type:fixed", "width:6"};
    for (int i = 1; i <= 40000; ++i)
        lines.push_back("m " + std::to_string(i));
    Worksheet& s = run(lines);
    EXPECT_EQ(textAt(s, "A40000"), "40000");
    EXPECT_EQ(s.usedArea(), parseArea("A1:A40000"));
}

TEST_F(MergeData, AFixedBlockStopsAtTheLastRowOfTheSheet) {
    Worksheet& s = run({"type:fixed", "width:3", "m 1", "m 2", "m 3"}, "A1048575");
    EXPECT_EQ(textAt(s, "A1048575"), "1");
    EXPECT_EQ(textAt(s, "A1048576"), "2");
    EXPECT_EQ(s.cellCount(), 2u);
    ASSERT_FALSE(notices_.empty());
    EXPECT_NE(notices_.back().find("1 values"), std::string::npos);
}

} // namespace
