// Tables on the recording surface: widths, where a table starts, row and
// table heights over the two passes, cell backgrounds, vertical alignment,
// nesting, centring, the page width, and the limits that end a pass.
//
// Numbers worked out by hand from the fixture's metrics (LayoutFixture.h):
// a line is 19 high, a text is 15 high, a byte 6.5 wide, and the defaults
// are padding 4, spacing 4, cell padding 2 and cell spacing 2. On the
// 400-pixel page a table of the default width is 400 - 2 * 4 - 4 = 388
// wide, and its first row's top is 4 + border + cell spacing.
#include "htmllabel/tests/LayoutFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::html {
namespace {

using test::Laid;
using Words = std::vector<std::string>;

// The y of each drawn word, "word y", in the order drawn.
Words wordTops(const Laid& f) {
    Words out;
    for (const std::string& w : f.words()) {
        const size_t at = w.find(" @");
        out.push_back(w.substr(0, at) + " " + w.substr(w.find(',', at) + 1));
    }
    return out;
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// No WIDTH takes the room between the left margin and the right limit less
// twice the padding; a percentage takes its share of that room; above 1 is
// pixels. Every cell is the table less the spacing around it.
TEST(Table, Widths) {
    struct Row {
        const char* table;
        int32_t width;
        int32_t cell;
    };
    const Row rows[] = {
        {"<table>", 388, 384},           {"<table width=50%>", 194, 190},
        {"<table width=120>", 120, 116}, {"<table width=100%>", 388, 384}, // 100% reads as no width
        {"<table width=1>", 388, 384},   {"<table width=25% cellspacing=0>", 97, 97},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(std::string(r.table) + "<tr><td>a</td></tr></table>");
        f.refresh();
        EXPECT_EQ(f.find(r.table).lngWidth, r.width) << r.table;
        EXPECT_EQ(f.find("<td>").lngWidth, r.cell) << r.table;
        EXPECT_EQ(f.layout.passFailure().number, 0) << r.table;
    }
}

// One row, traced through both passes: the measuring pass stores the
// content height (15), the row height (the print position 27 below the row
// top 6: 21) and the table height (21 + spacing 2); the painting pass puts
// the content half the spacing and the padding below the row top, and the
// text after the table at the table's bottom less half the spacing.
TEST(Table, OneRowThroughBothPasses) {
    Laid f;
    f.load("<table><tr><td>aa</td></tr></table>x");
    f.layout.mLayoutDocument(false);
    EXPECT_EQ(f.find("aa").lngTop, 8);
    EXPECT_EQ(f.find("x").lngTop, 26);
    EXPECT_EQ(f.find("<td>").lngHeight, 15);
    EXPECT_EQ(f.find("<tr>").lngRowHeight, 21);
    EXPECT_EQ(f.find("<table>").lngHeight, 23);
    f.page.clearCalls();
    f.layout.mLayoutDocument(true);
    EXPECT_EQ(f.words(), (Words{"aa @9,9", "x @4,26"}));
    // The painting pass reads the heights and writes none.
    EXPECT_EQ(f.find("<td>").lngHeight, 15);
    EXPECT_EQ(f.find("<table>").lngHeight, 23);
    EXPECT_EQ(f.layout.passFailure().number, 0);
}

// The table height grows by each row's height plus the spacing and border;
// a HEIGHT in pixels is a start that every row adds to.
TEST(Table, HeightsAccumulateByRow) {
    struct Row {
        const char* table;
        int32_t row1, row2; // the rows' heights
        int32_t rowTop2;    // where the second row's content is painted
        int32_t tableHeight;
        int32_t after; // the y of the text after the table
    };
    const Row rows[] = {
        {"<table>", 21, 40, 32, 65, 68},
        {"<table height=100>", 21, 40, 32, 165, 168},
        {"<table height=50%>", 21, 40, 32, 65, 68}, // a share is not a height
        // The border starts the table at twice its width and moves the
        // content in by it, so that each row reaches 2 further down.
        {"<table border=2>", 23, 42, 38, 4 + 27 + 46, 4 + 77 - 1},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(std::string(r.table) + "<tr><td>a</td></tr><tr><td>b<br>c</td></tr></table>x");
        f.refresh();
        EXPECT_EQ(f.find("<tr>", 0).lngRowHeight, r.row1) << r.table;
        EXPECT_EQ(f.find("<tr>", 1).lngRowHeight, r.row2) << r.table;
        EXPECT_EQ(f.find("<td>", 1).lngHeight, 34) << r.table;
        EXPECT_EQ(f.find(r.table).lngHeight, r.tableHeight) << r.table;
        const Words tops = wordTops(f);
        ASSERT_EQ(tops.size(), 4u) << r.table;
        EXPECT_EQ(tops[1], "b " + std::to_string(r.rowTop2)) << r.table;
        EXPECT_EQ(tops[2], "c " + std::to_string(r.rowTop2 + 19)) << r.table;
        EXPECT_EQ(tops[3], "x " + std::to_string(r.after)) << r.table;
    }
}

// A row is at least the cell spacing high, or its HEIGHT in pixels, and
// grows to the tallest cell's content.
TEST(Table, MinimumRowHeight) {
    struct Row {
        const char* table;
        const char* row;
        const char* cells;
        int32_t rowHeight;
    };
    const Row rows[] = {
        {"<table>", "<tr>", "<td></td>", 2},
        {"<table cellspacing=7>", "<tr>", "<td></td>", 7},
        {"<table>", "<tr height=30>", "<td>a</td>", 30},
        {"<table>", "<tr height=10>", "<td>a</td>", 21},
        {"<table>", "<tr height=50%>", "<td></td>", 2},
        {"<table>", "<tr>", "<td>a</td><td>a<br>b</td><td>c</td>", 40},
    };
    for (const Row& r : rows) {
        Laid f;
        const std::string html = std::string(r.table) + r.row + r.cells + "</tr></table>";
        f.load(html);
        f.refresh();
        EXPECT_EQ(f.find(r.row).lngRowHeight, r.rowHeight) << html;
    }
}

// An outermost table starts on a line of its own once anything is on the
// pen's line or the pen is below the first line; a table in a cell starts
// where the cell's content is.
TEST(Table, WhereATableStarts) {
    struct Row {
        const char* html;
        int32_t top;
    };
    const Row rows[] = {
        {"<table><tr><td>a</td></tr></table>", 4},
        {"x<table><tr><td>a</td></tr></table>", 23},
        {"<br><table><tr><td>a</td></tr></table>", 42},
        // Loading closes the paragraph before the table: its end adds a line.
        {"<p><table><tr><td>a</td></tr></table>", 61},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.find("<table>").lngTop, r.top) << r.html;
        EXPECT_EQ(wordTops(f).back(), "a " + std::to_string(r.top + 5)) << r.html;
    }
}

// Backgrounds are painted before the content, from the heights measured:
// the table's reaches the spacing below its last row; a cell's stops one
// pixel short on the right and at the bottom when the table has no border.
TEST(Table, Backgrounds) {
    struct Row {
        const char* html;
        Words boxes;
    };
    const Row rows[] = {
        {"<table bgcolor=#00FF00><tr><td bgcolor=#FF0000>a</td></tr></table>",
         {"box 4,4-391,28 #00FF00", "box 6,6-389,26 #0000FF"}},
        {"<table bgcolor=#00FF00 border=1><tr><td bgcolor=#FF0000>a</td></tr></table>",
         {"box 4,4-391,32 #00FF00", "box 8,8-389,28 #0000FF"}},
        // Two rows: the table's background covers both.
        {"<table bgcolor=#00FF00><tr><td>a</td></tr><tr><td>b<br>c</td></tr></table>",
         {"box 4,4-391,70 #00FF00"}},
        // Cells without BGCOLOR paint nothing, whatever the page colour.
        {"<table><tr><td>a</td></tr></table>", {}},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.page.callsOf({"box"}), r.boxes) << r.html;
        // Nothing is painted in the measuring pass.
        f.layout.mLayoutDocument(false);
        EXPECT_TRUE(f.page.callsOf({"discarded box"}).empty()) << r.html;
    }
}

// The frames: a raised one around the table and a sunken one around each
// cell of a row, drawn when the row ends; the measuring pass makes the same
// cell frames' calls with nothing drawn.
TEST(Table, Frames) {
    Laid f;
    f.load("<table border=1><tr><td>a</td></tr></table>");
    f.layout.mLayoutDocument(false);
    EXPECT_EQ(f.page.callsOf({"discarded line"}).size(), 4u);
    f.page.clearCalls();
    f.layout.mLayoutDocument(true);
    const std::string white = "#FFFFFF", shadow = "#80000010";
    EXPECT_EQ(f.page.callsOf({"line"}),
              (Words{// raised, around the table: 4,4 to 393,32
                     "line 4,4-393,4 " + white, "line 4,4-4,32 " + white,
                     "line 393,4-393,32 " + shadow, "line 4,32-394,32 " + shadow,
                     // sunken, around the cell: 7,7 to 390,29
                     "line 7,7-390,7 " + shadow, "line 7,7-7,29 " + shadow,
                     "line 390,7-390,29 " + white, "line 7,29-391,29 " + white}));
}

// VALIGN=CENTER centres the content measured in the measuring pass within
// the row; MIDDLE is not a value the cell knows and leaves the top; BOTTOM
// puts it above the spacing and padding.
TEST(Table, VerticalAlignment) {
    Laid f;
    f.load("<table><tr><td>a<br>b<br>c</td><td valign=center>x</td><td valign=middle>y</td>"
           "<td valign=bottom>z</td><td valign=top>w</td></tr></table>");
    f.refresh();
    // The row is 59 high (65 - 6); painted cells take 58 of it.
    EXPECT_EQ(f.find("<tr>").lngRowHeight, 59);
    EXPECT_EQ(wordTops(f), (Words{"a 9", "b 28", "c 47", "x 27", "y 9", "z 44", "w 9"}));
}

// A nested table starts at the enclosing cell's content edge plus its own
// cell padding; after it the enclosing cell goes on at its own margin,
// below the nested table, and the next cell beside the first.
TEST(Table, Nested) {
    Laid f;
    f.load("<table><tr><td>a<table><tr><td>b</td></tr></table>c</td><td>d</td></tr></table>");
    f.layout.mLayoutDocument(false);
    EXPECT_EQ(f.find("a").lngTop, 8);
    EXPECT_EQ(f.find("b").lngTop, 12);
    EXPECT_EQ(f.find("c").lngTop, 30);
    EXPECT_EQ(f.find("d").lngTop, 8);
    EXPECT_EQ(f.find("<table>", 1).lngHeight, 23);
    EXPECT_EQ(f.find("<tr>", 0).lngRowHeight, 43);
    f.page.clearCalls();
    f.layout.mLayoutDocument(true);
    EXPECT_EQ(f.words(), (Words{"a @9,9", "b @15,14", "c @9,31", "d @202,9"}));
    EXPECT_EQ(f.find("<table>", 0).lngWidth, 388);
    EXPECT_EQ(f.find("<table>", 1).lngWidth, 179);
}

// After a nested table the enclosing cell keeps the right limit that the
// nested table's last cell set: its text wraps there.
TEST(Table, RightLimitAfterANestedTable) {
    Laid f;
    // The outer cell's limit is 195; the nested table (width 100) leaves it
    // at 10 + 2 + 96 - 2 = 106, so "cccccccccccccc" (91 wide) does not fit
    // beside "c" and starts a new line.
    f.load("<table><tr><td><table width=100><tr><td>b</td></tr></table>c cccccccccccccc</td>"
           "<td>d</td></tr></table>");
    f.refresh();
    EXPECT_EQ(wordTops(f), (Words{"b 14", "c 31", "cccccccccccccc 50", "d 9"}));
}

// A centred table (ALIGN=CENTER, or inside CENTER) is placed in the middle
// of the room; one too wide for the room starts at the left margin.
TEST(Table, Centring) {
    struct Row {
        const char* html;
        const char* cellText; // where the cell's text is drawn
    };
    const Row rows[] = {
        {"<table width=300><tr><td>a</td></tr></table>", "a @9,9"},
        {"<table width=300 align=center><tr><td>a</td></tr></table>", "a @57,9"},
        {"<center><table width=300><tr><td>a</td></tr></table></center>", "a @57,9"},
        {"<center><table width=301><tr><td>a</td></tr></table></center>", "a @56,9"},
        {"<center><table width=500><tr><td>a</td></tr></table></center>", "a @9,9"},
        {"<center><table width=399><tr><td>a</td></tr></table></center>", "a @9,9"},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.words(), Words{r.cellText}) << r.html;
    }
}

// The text after a table inside CENTER is centred again: a cell's end takes
// the centring of the block around it.
TEST(Table, AlignmentAfterACell) {
    Laid f;
    f.load("<center><table width=100><tr><td>a</td></tr></table>bb</center>");
    f.refresh();
    const Words words = f.words();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], "bb @196,26");
}

// With EnableScroll a table wider than the viewport widens the page to the
// table's width plus the padding (after its columns are sized); without it
// the page keeps the viewport's width.
TEST(Table, PageWidth) {
    struct Row {
        const char* html;
        bool scroll;
        int32_t pageWidth;
    };
    const Row rows[] = {
        {"<table width=600><tr><td>a</td></tr></table>", true, 604},
        {"<table width=600><tr><td>a</td></tr></table>", false, 400},
        {"<table width=100><tr><td width=500>a</td></tr></table>", true, 504},
        {"<table><tr><td>a</td></tr></table>", true, 400},
    };
    for (const Row& r : rows) {
        Laid f;
        f.fields.mblnEnableScroll = r.scroll;
        f.load(r.html);
        f.refresh();
        EXPECT_EQ(f.fields.mlngPageWidth, r.pageWidth) << r.html << " " << r.scroll;
    }
}

// The fixed state: sixteen tables nest, a seventeenth ends the pass at its
// tag; a row holds seventeen cells, an eighteenth ends it; a row or cell
// tag outside any table ends it. Everything before is on the page, in both
// passes.
TEST(Table, LimitsEndThePass) {
    std::string sixteen, seventeen, cells17, cells18;
    for (int i = 1; i <= 17; ++i) {
        const std::string level = "<table><tr><td>L" + std::to_string(i);
        if (i <= 16)
            sixteen += level;
        seventeen += level;
        const std::string cell = "<td>c" + std::to_string(i);
        if (i <= 17)
            cells17 += cell;
    }
    cells18 = cells17 + "<td>c18";
    struct Row {
        std::string html;
        std::string lastWord;
        int failure;
    };
    const Row rows[] = {
        {sixteen + " end", "end", 0},
        {seventeen + " end", "L16", kErrSubscript},
        {"<table><tr>" + cells17 + "</table>after", "after", 0},
        {"<table><tr>" + cells18 + "</table>after", "c17", kErrSubscript},
        {"a<tr>b", "a", kErrSubscript},
        {"a<td>b", "a", kErrSubscript},
        {"a</tr>b", "a", kErrSubscript},
        {"a</td>b", "a", kErrSubscript},
        {"a</table>b", "a", kErrSubscript},
        {"<table><tr><td>a</td></tr></table></table>b", "a", kErrSubscript},
    };
    for (const Row& r : rows) {
        Laid f;
        f.load(r.html);
        f.layout.mLayoutDocument(false);
        EXPECT_EQ(f.layout.passFailure().number, r.failure) << r.html;
        f.page.clearCalls();
        f.layout.mLayoutDocument(true);
        EXPECT_EQ(f.layout.passFailure().number, r.failure) << r.html;
        ASSERT_FALSE(f.words().empty()) << r.html;
        const std::string last = f.words().back();
        EXPECT_EQ(last.substr(0, last.find(' ')), r.lastWord) << r.html;
    }
}

// The table rules do nothing for THEAD, TBODY and TFOOT: the rows inside
// them go down the page as the table's own rows do.
TEST(Table, SectionsChangeNothing) {
    Laid plain, sections;
    plain.load("<table><tr><td>a</td></tr><tr><td>b</td></tr></table>x");
    sections.load("<table><thead><tr><td>a</td></tr></thead><tbody><tr><td>b</td></tr></tbody>"
                  "<tfoot></tfoot></table>x");
    plain.refresh();
    sections.refresh();
    EXPECT_EQ(wordTops(sections), wordTops(plain));
    EXPECT_EQ(wordTops(plain), (Words{"a 9", "b 32", "x 49"}));
}

// Many small tables one after another: each starts a line below the one
// before (whose end leaves the pen below the first line), and none is
// limited by the sixteen open at once.
TEST(Table, ManyTablesInTurn) {
    Laid f(400, 300);
    f.fields.mblnEnableScroll = true;
    f.load(repeat("<table><tr><td>a</td></tr></table>", 40) + "end");
    f.refresh();
    EXPECT_EQ(f.layout.passFailure().number, 0);
    const Words tops = wordTops(f);
    ASSERT_EQ(tops.size(), 41u);
    EXPECT_EQ(tops[0], "a 9");
    EXPECT_EQ(tops[1], "a " + std::to_string(9 + 22 + 19));
    EXPECT_EQ(tops[40], "end " + std::to_string(4 + 39 * 41 + 22));
}

} // namespace
} // namespace zel::html
