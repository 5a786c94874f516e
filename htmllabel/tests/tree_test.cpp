// The element tree: its shapes, the navigation functions, table column
// sizing, and nesting as deep as the text allows.
#include "htmllabel/HtmlDocument.h"
#include "shared/ZelError.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace zel::html {
namespace {

const LoadOptions kDefaults;

// A record as a tree: its text (a text run's text in quotes), then its
// children in brackets, the closing tag that ended it after a "|".
std::string shape(const HtmlDocument& doc, const HTMLElement& rec) {
    std::string out = rec.blnIsTag ? rec.strText : "'" + rec.strText + "'";
    if (rec.aintChildren.empty())
        return out;
    out += "[";
    for (size_t k = 0; k < rec.aintChildren.size(); ++k) {
        if (k > 0)
            out += k == static_cast<size_t>(rec.intChildCount) ? " | " : " ";
        out += shape(doc, doc.mElements[rec.aintChildren[k]]);
    }
    return out + "]";
}

// Every listed child points back to its container at its position; only a
// closing tag may stand after the counted children.
void expectConsistent(const HtmlDocument& doc) {
    for (const HTMLElement& rec : doc.mElements) {
        const size_t n = rec.aintChildren.size();
        ASSERT_TRUE(n == static_cast<size_t>(rec.intChildCount) ||
                    n == static_cast<size_t>(rec.intChildCount) + 1)
            << rec.strText;
        for (size_t k = 0; k < n; ++k) {
            const HTMLElement& child = doc.mElements[rec.aintChildren[k]];
            EXPECT_EQ(child.intParent, rec.intIndex);
            EXPECT_EQ(child.intPosition, static_cast<int16_t>(k));
            EXPECT_GT(child.intIndex, rec.intIndex);
        }
        if (n > static_cast<size_t>(rec.intChildCount)) {
            EXPECT_TRUE(isCloserKind(doc.mElements[rec.aintChildren.back()].lngKind));
        }
    }
}

struct ShapeCase {
    const char* name;
    const char* input;
    const char* tree; // from the root
};

std::ostream& operator<<(std::ostream& os, const ShapeCase& c) {
    return os << c.name;
}

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, RecordsFormTree) {
    const HtmlDocument doc = loadDocument(GetParam().input, kDefaults);
    EXPECT_EQ(shape(doc, doc.mElements.at(0)), GetParam().tree);
    expectConsistent(doc);
}

const ShapeCase kShapes[] = {
    // The root keeps BODY and the closing HTML tag, which is no closer.
    {"body_and_text", "x", "<HTML>[<BODY>['x' | </BODY>] </HTML>]"},
    {"closing_tag_ends_the_innermost_whatever_its_name", "<b><i>x</b>y</i>z",
     "<HTML>[<BODY>[<b>[<i>['x' | </b>] 'y' | </i>] 'z' | </BODY>] </HTML>]"},
    {"unclosed_paragraph_takes_everything_to_the_next_closer", "<p>a<b>x</b>y",
     "<HTML>[<BODY>[<p>['a' <b>['x' | </b>] 'y' | </BODY>] </HTML>]]"},
    {"inserted_closers_keep_the_last_records_inside", "<p>a<p>b",
     "<HTML>[<BODY>[<p>['a' | </P>] <p>['b' | </BODY>] </HTML>]]"},
    {"list_item_text_is_a_sibling", "<ul><li>one<li>two</ul>",
     "<HTML>[<BODY>[<ul>[<li> 'one' <li> 'two' | </ul>] | </BODY>] </HTML>]"},
    {"rows_of_a_tbody_belong_to_the_table", "<table><tbody><tr><td>x</td></tr></tbody></table>",
     "<HTML>[<BODY>[<table>[<tbody> <tr>[<td>['x' | </td>] | </tr>] </tbody> | </table>] | "
     "</BODY>] </HTML>]"},
    {"container_without_closer_runs_to_the_end", "<html><body><b>x<br>",
     "<html>[<body>[<b>['x' <br>]]]"},
    // A closer directly under the root ends the root's list.
    {"closer_under_the_root_ends_its_list", "<html><body>x</body></html></b><i>y</i>",
     "<html>[<body>['x' | </body>] </html> | </b>]"},
};
INSTANTIATE_TEST_SUITE_P(Documents, Shapes, ::testing::ValuesIn(kShapes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Tree, RecordsAfterTheRootsListBelongToNothing) {
    const HtmlDocument doc = loadDocument("<html><body>x</body></html></b><i>y</i>", kDefaults);
    for (size_t i = 6; i < doc.mElements.size(); ++i) {
        EXPECT_EQ(doc.mElements[i].intParent, 0);
        EXPECT_EQ(doc.mElements[i].intChildCount, 0);
        EXPECT_EQ(doc.mblnGetParent(doc.mElements[i]), nullptr);
    }
}

const HTMLElement& find(const HtmlDocument& doc, std::string_view text) {
    for (const HTMLElement& rec : doc.mElements)
        if (rec.strText == text)
            return rec;
    throw std::runtime_error("no record " + std::string(text));
}

TEST(Navigation, ClimbsAndWalksTheTree) {
    const HtmlDocument doc = loadDocument(
        "<html><body><table><tr><td>cell</td><td>2</td></tr></table>after</body></html>",
        kDefaults);
    const HTMLElement& body = find(doc, "<body>");
    const HTMLElement& cell = find(doc, "cell");
    // The root is nobody's parent: BODY, directly under it, has no parent
    // and so no sibling.
    EXPECT_EQ(doc.mblnGetParent(body), nullptr);
    EXPECT_EQ(doc.mblnNextSibling(body), nullptr);
    ASSERT_NE(doc.mblnFindAncestor(cell, kTable), nullptr);
    EXPECT_EQ(doc.mblnFindAncestor(cell, kTable)->strText, "<table>");
    EXPECT_EQ(doc.mblnFindAncestor(cell, kBody), &body);
    EXPECT_EQ(doc.mblnFindAncestor(cell, kUnknown), nullptr); // the root's kind
    EXPECT_EQ(doc.mblnFindAncestor(cell, kText), nullptr);
    EXPECT_EQ(doc.mblnGetParent(cell)->strText, "<td>");

    const HTMLElement* table = doc.mblnFirstChild(body);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->lngKind, kTable);
    EXPECT_EQ(doc.mblnNextSibling(*table)->strText, "after");
    EXPECT_EQ(doc.mblnNextSibling(*doc.mblnNextSibling(*table)), nullptr); // not </body>
    const HTMLElement* row = doc.mblnFirstChild(*table);
    const HTMLElement* first = doc.mblnFirstChild(*row);
    const HTMLElement* second = doc.mblnNextSibling(*first);
    EXPECT_EQ(second->strText, "<td>");
    EXPECT_NE(second, first);
    EXPECT_EQ(doc.mblnNextSibling(*second), nullptr); // the row's </tr> is not a sibling
    EXPECT_EQ(doc.mblnFirstChild(cell), nullptr);
    EXPECT_EQ(doc.mblnFirstChild(find(doc, "<html>"))->strText, "<body>");
}

// Runs f on a thread whose stack is small: a parse that recursed once per
// level of nesting would overflow it.
void onSmallStack(void (*f)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(f)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The deepest nesting 32,767 characters hold: one bold tag after another,
// each inside the one before.
TEST(Tree, DeepestNestingLoadsWithoutRecursion) {
    static int depth;
    static bool bodyFound;
    onSmallStack([] {
        std::string html;
        while (html.size() < 40000)
            html += "<b>";
        const HtmlDocument doc = loadDocument(html, kDefaults);
        const HTMLElement* rec = &doc.mElements.back();
        depth = 0;
        while (const HTMLElement* up = doc.mblnGetParent(*rec)) {
            rec = up;
            ++depth;
        }
        bodyFound = doc.mblnFindAncestor(doc.mElements.back(), kBody) != nullptr;
    });
    EXPECT_EQ(depth, (32767 - 12) / 3); // every bold tag but the last, and BODY
    EXPECT_TRUE(bodyFound);
}

// Cell widths row by row after sizing the table's columns.
std::vector<std::vector<int32_t>> cellWidths(const HtmlDocument& doc, const HTMLElement& table) {
    std::vector<std::vector<int32_t>> rows;
    for (const HTMLElement* r = doc.mblnFirstChild(table); r; r = doc.mblnNextSibling(*r)) {
        if (r->lngKind != kRow)
            continue;
        rows.emplace_back();
        for (const HTMLElement* c = doc.mblnFirstChild(*r); c; c = doc.mblnNextSibling(*c))
            if (c->lngKind == kCell)
                rows.back().push_back(c->lngWidth);
    }
    return rows;
}

struct ColumnCase {
    const char* name;
    std::string table; // the table's tags
    int32_t width;     // the table's lngWidth set by the layout
    std::vector<std::vector<int32_t>> cells;
    int32_t tableWidth; // lngWidth afterwards
};

std::ostream& operator<<(std::ostream& os, const ColumnCase& c) {
    return os << c.name;
}

class Columns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(Columns, CellsGetWidths) {
    const ColumnCase& c = GetParam();
    HtmlDocument doc = loadDocument(c.table, kDefaults);
    HTMLElement& table =
        doc.mElements[find(doc, c.table.substr(0, c.table.find('>') + 1)).intIndex];
    table.lngWidth = c.width;
    doc.mSizeTableColumns(table);
    EXPECT_EQ(cellWidths(doc, table), c.cells);
    EXPECT_EQ(table.lngWidth, c.tableWidth);
}

std::string row(int cells, const std::string& td = "<td>") {
    std::string out = "<tr>";
    for (int i = 0; i < cells; ++i)
        out += td + "x</td>";
    return out + "</tr>";
}

const ColumnCase kColumns[] = {
    // V = 300 - 4 x 2 = 292; 292 \ 3 = 97 each; T = 291 < 300, so each is
    // scaled to 97 / 291 x 292 and rounds to 97 again.
    {"three_cells_without_widths", "<table>" + row(3) + "</table>", 300, {{97, 97, 97}}, 300},
    // The first row spans, the second is the reference: its automatic
    // columns share V; the spanning cell takes two columns.
    {"reference_row_after_spans",
     "<table><tr><td colspan=2>a</td><td>b</td></tr>" + row(3) + "</table>",
     300,
     {{194, 97}, {97, 97, 97}},
     300},
    {"no_row_free_of_spans_shares_equally",
     "<table><tr><td colspan=2>a</td><td>b</td></tr><tr><td>c</td><td colspan=2>d</td></tr>"
     "</table>",
     300,
     {{194, 97}, {97, 194}},
     300},
    {"percent_pixels_and_automatic",
     "<table><tr><td width=50%>a</td><td width=100px>b</td><td>c</td></tr></table>",
     300,
     {{146, 100, 46}},
     300},
    {"full_width_counts_as_no_width",
     "<table><tr><td width=100%>a</td><td>b</td></tr></table>",
     206,
     {{100, 100}},
     206},
    {"pixel_table_grows_to_its_columns",
     "<table width=200><tr><td width=150>a</td><td width=150>b</td></tr></table>",
     200,
     {{150, 150}},
     300},
    {"fraction_table_keeps_its_width",
     "<table width=50%><tr><td width=150>a</td><td width=150>b</td></tr></table>",
     200,
     {{150, 150}},
     200},
    {"narrow_columns_are_scaled_to_fill",
     "<table><tr><td width=10>a</td><td width=30>b</td></tr></table>",
     86,
     {{20, 60}},
     86},
    {"children_but_no_row_change_nothing", "<table><td>x</td></table>", 300, {}, 300},
    {"table_without_children", "<table></table>", 300, {}, 300},
    // Faults: an eighteenth cell does not fit the width list, so that row is
    // not the reference; columns past 16 get width 0.
    {"eighteen_cells_are_no_reference_row",
     "<table>" + row(18) + "</table>",
     400,
     {{21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 0}},
     400},
    {"seventeen_cells_are_a_reference_row",
     "<table>" + row(17) + "</table>",
     376,
     {{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
     376},
    {"spans_past_column_16_add_nothing",
     "<table>" + row(17) +
         "<tr><td colspan=16>a</td><td colspan=5>b</td></tr><tr><td colspan=30000>c</td></tr>"
         "</table>",
     376,
     {{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}, {320, 20}, {340}},
     376},
    // The reference row has no cells: the column widths sum to 0, which
    // the scaling step would divide by.
    {"empty_reference_row_does_not_divide_by_zero",
     "<table><tr><td colspan=2>a</td></tr><tr></tr></table>",
     300,
     {{0}, {}},
     300},
    // V = 8 - 2 x 2 = 4, so 25% is exactly 1 pixel, like a column without a
    // width, while no column is automatic.
    {"one_pixel_percentage_without_automatic_column",
     "<table><tr><td width=25%>a</td></tr></table>",
     8,
     {{4}},
     8},
};
INSTANTIATE_TEST_SUITE_P(Tables, Columns, ::testing::ValuesIn(kColumns),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Columns, WidthBeyond32BitsIsAnOverflow) {
    HtmlDocument doc = loadDocument("<table><tr><td width=1e30>a</td></tr></table>", kDefaults);
    HTMLElement& table = doc.mElements[find(doc, "<table>").intIndex];
    table.lngWidth = 300;
    try {
        doc.mSizeTableColumns(table);
        FAIL() << "no overflow";
    } catch (const ZelError& e) {
        EXPECT_EQ(e.number(), kErrOverflow);
    }
}

// Sizing runs at every layout pass: it overwrites the cells' widths.
TEST(Columns, SizingAgainOverwritesTheCells) {
    HtmlDocument doc = loadDocument("<table>" + row(2) + "</table>", kDefaults);
    HTMLElement& table = doc.mElements[find(doc, "<table>").intIndex];
    table.lngWidth = 206;
    doc.mSizeTableColumns(table);
    table.lngWidth = 106;
    doc.mSizeTableColumns(table);
    EXPECT_EQ(cellWidths(doc, table), (std::vector<std::vector<int32_t>>{{50, 50}}));
}

} // namespace
} // namespace zel::html
