// Pivot tables: the classic layout written as cells (tables of field
// placements against the grid they give), the refusals of bad sources and
// placements, the parts added to the saved package, and the save that
// fails while adding them.
#include "platform/workbook/Package.h"
#include "platform/workbook/Pivot.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

using namespace zel::workbook;
using namespace workbooktest;

// Region, Product, Sales, Note (text with a blank).
const std::vector<std::vector<std::string>> kSales = {
    {"Region", "Product", "Sales", "Note"},
    {"East", "A", "10", "x"},
    {"West", "B", "5", ""},
    {"East", "B", "7", "y"},
    {"West", "A", "3", "z"},
    {"East", "A", "1", "w"},
};

// Writes each non-empty string at its row and column. An empty string leaves the cell blank, as
// for the Note of the second record.
void fill(Worksheet& s, const std::vector<std::vector<std::string>>& rows) {
    for (uint32_t r = 0; r < rows.size(); ++r)
        for (uint32_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty())
                s.setEntry({r, c}, rows[r][c]);
}

// The sheet's cells as lines of "|"-separated values, trailing empties cut.
std::vector<std::string> grid(const Worksheet& s) {
    std::vector<std::string> out;
    const auto used = s.usedArea();
    // A sheet with nothing written gives an empty vector, which is what the "nothing placed" case
    // expects.
    if (!used)
        return out;
    // Rows start at 0 and not at the used area's first row, so the empty rows above a table appear
    // as "" lines.
    for (uint32_t r = 0; r <= used->lastRow; ++r) {
        std::string line;
        size_t keep = 0;
        for (uint32_t c = 0; c <= used->lastCol; ++c) {
            const CellValue v = s.cell({r, c});
            if (c > 0)
                line += "|";
            // A logical value is held as a number, nonzero for TRUE.
            if (v.kind == CellKind::Boolean) {
                line += v.number != 0 ? "TRUE" : "FALSE";
            } else if (v.kind == CellKind::Number) {
                char buf[32];
                // %g prints whole numbers without a fraction, so 18 becomes "18".
                std::snprintf(buf, sizeof buf, "%g", v.number);
                line += buf;
            } else {
                line += v.text;
            }
            // keep marks the end of the last non-empty cell. Trailing blanks are cut, while inner
            // blanks stay as adjacent separators, as in "East Total||18".
            if (v.kind != CellKind::Empty)
                keep = line.size();
        }
        out.push_back(line.substr(0, keep));
    }
    return out;
}

// The workbook owns the sheets and the pivot. pivot and home point into it, and both stay null
// when the source is refused.
struct Built {
    std::unique_ptr<Workbook> book;
    PivotTable* pivot = nullptr;
    Worksheet* home = nullptr;
};

// Fills the first sheet, copies the range into a pivot cache, adds a pivot on a new sheet, places
// the fields in order and writes the layout there.
Built build(const std::vector<std::vector<std::string>>& rows,
            const std::vector<std::pair<std::string, PivotAxis>>& fields,
            const char* range = nullptr) {
    Built b;
    b.book = Workbook::createNew();
    Worksheet& src = b.book->sheet(0);
    fill(src, rows);
    PivotRefusal why;
    // Without a range the area covers every row and the first row's columns, so kSales gives rows
    // 0 to 5 and columns 0 to 3, which is A1:D6.
    const Area area = range ? *parseArea(range)
                            : Area{0, 0, static_cast<uint32_t>(rows.size() - 1),
                                   static_cast<uint32_t>(rows[0].size() - 1)};
    auto cache = PivotTable::copySource(src, area, why);
    // A refusal fails the test but still returns, with pivot null, so callers must assert on it.
    EXPECT_TRUE(cache.has_value());
    if (!cache)
        return b;
    b.home = b.book->addSheet();
    b.pivot = &b.book->addPivot("", *b.home, std::move(*cache));
    // Placing a field again moves it, so a list with Region on Row and then on Column leaves
    // Region on Column only.
    for (const auto& [name, axis] : fields) {
        auto f = b.pivot->findField(name);
        EXPECT_TRUE(f.has_value()) << name;
        EXPECT_TRUE(b.pivot->place(*f, axis)) << name;
    }
    b.pivot->writeTo(*b.home);
    return b;
}

struct LayoutCase {
    const char* what;
    std::vector<std::pair<std::string, PivotAxis>> fields;
    // The grid() lines expected on the pivot's sheet.
    std::vector<std::string> cells;
};

TEST(PivotLayout, ClassicLayoutOfEachPlacement) {
    using A = PivotAxis;
    // Sums from kSales: East has 10, 7 and 1, which make 18, and West has 5 and 3, which make 8,
    // for a grand total of 26. Tables begin on row 3, which leaves rows 1 and 2 for page fields.
    // Two page fields need both of those rows plus a blank row after them, so the table moves down
    // to row 4.
    const std::vector<LayoutCase> cases = {
        {"one row field, one data field",
         {{"Region", A::Row}, {"Sales", A::Data}},
         {"", "", "Region|Sum of Sales", "East|18", "West|8", "Grand Total|26"}},
        {"row and column fields",
         {{"Region", A::Row}, {"Product", A::Column}, {"Sales", A::Data}},
         {"", "", "Sum of Sales|Product", "Region|A|B|Grand Total", "East|11|7|18", "West|3|5|8",
          "Grand Total|14|12|26"}},
        {"two row fields: labels where groups start, subtotals after each outer item",
         {{"Region", A::Row}, {"Product", A::Row}, {"Sales", A::Data}},
         {"", "", "Region|Product|Sum of Sales", "East|A|11", "|B|7", "East Total||18", "West|A|3",
          "|B|5", "West Total||8", "Grand Total||26"}},
        {"two column fields: subtotal columns; no label column, no room for the caption",
         {{"Product", A::Column}, {"Region", A::Column}, {"Sales", A::Data}},
         {"", "", "Product|Region", "A||A Total|B||B Total|Grand Total", "East|West||East|West",
          "11|3|14|7|5|12|26"}},
        {"text field counted, its blank left out",
         {{"Region", A::Row}, {"Note", A::Data}},
         {"", "", "Region|Count of Note", "East|3", "West|1", "Grand Total|4"}},
        {"two data fields: a Data row field",
         {{"Region", A::Row}, {"Sales", A::Data}, {"Product", A::Data}},
         {"", "", "Region|Data", "East|Sum of Sales|18", "|Count of Product|3",
          "West|Sum of Sales|8", "|Count of Product|2", "Total Sum of Sales||26",
          "Total Count of Product||5"}},
        {"a page field above the table",
         {{"Product", A::Page}, {"Region", A::Row}, {"Sales", A::Data}},
         {"Product|(All)", "", "Region|Sum of Sales", "East|18", "West|8", "Grand Total|26"}},
        {"two page fields move the table down a row",
         {{"Product", A::Page}, {"Note", A::Page}, {"Sales", A::Data}},
         {"Product|(All)", "Note|(All)", "", "Sum of Sales", "26"}},
        {"blank items are \"(blank)\", last",
         {{"Note", A::Row}, {"Sales", A::Data}},
         {"", "", "Note|Sum of Sales", "w|1", "x|10", "y|7", "z|3", "(blank)|5", "Grand Total|26"}},
        {"a field moved to another axis leaves the first",
         {{"Region", A::Row}, {"Region", A::Column}, {"Sales", A::Data}},
         {"", "", "Region", "East|West|Grand Total", "18|8|26"}},
        {"hidden takes a field off its axis",
         {{"Region", A::Row}, {"Product", A::Row}, {"Product", A::Hidden}, {"Sales", A::Data}},
         {"", "", "Region|Sum of Sales", "East|18", "West|8", "Grand Total|26"}},
        {"row fields without a data field: items only",
         {{"Region", A::Row}},
         {"", "", "Region", "East", "West"}},
        {"nothing placed: nothing shown", {}, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds from kSales in a fresh workbook.
        Built b = build(kSales, c.fields);
        ASSERT_TRUE(b.pivot);
        EXPECT_EQ(grid(*b.home), c.cells);
    }
}

TEST(PivotLayout, LocationAndDataBodyMatchTheCells) {
    // Product is placed as a page field and then moved to columns, so it ends on columns only and
    // the table starts at A3.
    Built b = build(kSales, {{"Product", PivotAxis::Page},
                             {"Region", PivotAxis::Row},
                             {"Product", PivotAxis::Column},
                             {"Sales", PivotAxis::Data}});
    const PivotLayout& lay = b.pivot->layout();
    ASSERT_TRUE(lay.location && lay.dataBody);
    // A3:D7 holds the caption row, the Product header row, East, West and the grand total row.
    // Column A holds regions, B and C hold products A and B, and D holds the grand total.
    EXPECT_EQ(areaName(*lay.location), "A3:D7");
    // firstHeaderRow, firstDataRow and firstDataCol are offsets within the location, so data
    // starts at row 3 + 2 = 5, in column A + 1 = B.
    EXPECT_EQ(lay.firstHeaderRow, 1u);
    EXPECT_EQ(lay.firstDataRow, 2u);
    EXPECT_EQ(lay.firstDataCol, 1u);
    EXPECT_EQ(areaName(*lay.dataBody), "B5:D7");
    // Cell indexes are zero-based, so {2,0} is A3, the location's corner, and {6,3} is D7, the
    // grand total.
    EXPECT_EQ(b.home->cell({2, 0}).text, "Sum of Sales");
    EXPECT_EQ(b.home->cell({6, 3}).number, 26);
}

TEST(PivotLayout, ItemsSortNumbersThenTextWithoutCaseThenLogicalValues) {
    // The items mix numbers, text in two cases, logical values and a blank.
    Built b = build({{"K", "V"},
                     {"b", "1"},
                     {"TRUE", "1"},
                     {"10", "1"},
                     {"A", "1"},
                     {"2", "1"},
                     {"B", "1"},
                     {"", "1"},
                     {"FALSE", "1"}},
                    {{"K", PivotAxis::Row}, {"V", PivotAxis::Data}});
    // "b" and "B" are one item, first spelling kept.
    EXPECT_EQ(grid(*b.home),
              (std::vector<std::string>{"", "", "K|Sum of V", "2|1", "10|1", "A|1", "b|2",
                                        "FALSE|1", "TRUE|1", "(blank)|1", "Grand Total|8"}));
    // "2" becomes a number item and stays a number in the written cell.
    EXPECT_EQ(b.home->cell({3, 0}).kind, CellKind::Number);
    // Index 7 is sheet row 8, which holds FALSE written as a logical value.
    EXPECT_EQ(b.home->cell({7, 0}).kind, CellKind::Boolean);
}

TEST(PivotSource, RefusalsAndFieldNames) {
    auto book = Workbook::createNew();
    Worksheet& s = book->sheet(0);
    // Row 1 repeats "Sales" up to case, D1 is empty, and E1 heads a column whose only record, E2,
    // is blank.
    fill(s, {{"Sales", "sales", "Sales", "", "Only"}, {"1", "2", "3", "4", ""}});
    PivotRefusal why;
    auto cache = PivotTable::copySource(s, *parseArea("A1:C2"), why);
    ASSERT_TRUE(cache);
    // Repeated names (without regard to case) are numbered.
    std::vector<std::string> names;
    for (const auto& f : cache->fields)
        names.push_back(f.name);
    // The second and third uses of the name get 2 and 3 appended, and each keeps its own spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"Sales", "sales2", "Sales3"}));

    struct Case {
        const char* range;
        PivotRefusal why;
    } cases[] = {
        {"A1:D2", PivotRefusal::EmptyHeader}, // D1 is empty
        {"A1:C1", PivotRefusal::NoRecords},   // a header alone
        {"E1:E2", PivotRefusal::None},        // a field whose record is blank
        {"A5:B9", PivotRefusal::NoRecords},   // below every value
    };
    // why is reused and compared in every case, so each call must set it, to None on success as
    // well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto got = PivotTable::copySource(s, *parseArea(c.range), why);
        EXPECT_EQ(got.has_value(), c.why == PivotRefusal::None);
        EXPECT_EQ(why, c.why);
    }
    // Rows past the last value are not records.
    cache = PivotTable::copySource(s, *parseArea("A1:C1048576"), why);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->records(), 1u);
    EXPECT_EQ(areaName(cache->source), "A1:C2");
}

TEST(PivotSource, APlacementThatWouldNotFitTheSheetChangesNothing) {
    std::vector<std::vector<std::string>> rows = {{"Key", "V"}};
    // 16,400 distinct keys, one for each record, each with the value 1.
    for (int i = 0; i < 16400; ++i)
        rows.push_back({"k" + std::to_string(i), "1"});
    Built b = build(rows, {{"V", PivotAxis::Data}});
    const auto before = grid(*b.home);
    // The sheet has 16,384 columns, while 16,400 items and a grand total would need 16,401.
    const uint32_t key = *b.pivot->findField("Key");
    // 16,400 items and a grand total do not fit the sheet's columns.
    EXPECT_FALSE(b.pivot->place(key, PivotAxis::Column));
    // Key was never placed, so it stays Hidden after the refused placement.
    EXPECT_EQ(b.pivot->axisOf(key), PivotAxis::Hidden);
    b.pivot->writeTo(*b.home);
    // The refused placement leaves the layout, and the cells written from it, unchanged. As rows,
    // the header sits at index 2, followed by 16,400 item rows and the grand total at index
    // 16,403.
    EXPECT_EQ(grid(*b.home), before);
    // As rows they fit.
    EXPECT_TRUE(b.pivot->place(key, PivotAxis::Row));
    // The header row at A3, the items, the grand total.
    EXPECT_EQ(b.pivot->layout().location->lastRow, 2u + 16400u + 1u);
}

TEST(PivotSource, ANewLayoutClearsTheCellsOfTheOldOneAndNoOthers) {
    // With two row fields the table spans A3:C10, subtotal rows included.
    Built b = build(
        kSales,
        {{"Region", PivotAxis::Row}, {"Product", PivotAxis::Row}, {"Sales", PivotAxis::Data}});
    // A cell written beside the table, inside the rectangle it spans.
    b.home->setEntry({0, 1}, "note");
    // Hiding Product shrinks the table to A3:B6. The cells of the old table outside it must be
    // cleared, while the note at B1 stays.
    b.pivot->place(*b.pivot->findField("Product"), PivotAxis::Hidden);
    b.pivot->writeTo(*b.home);
    EXPECT_EQ(grid(*b.home), (std::vector<std::string>{"|note", "", "Region|Sum of Sales",
                                                       "East|18", "West|8", "Grand Total|26"}));
}

// --- the saved package ------------------------------------------------------

pugi::xml_document xml(const std::string& file, const std::string& part) {
    // On a missing or malformed part the failure is recorded and an empty document is returned, so
    // later child() calls see null nodes and the test keeps running.
    pugi::xml_document doc;
    const auto text = packagePart(file, part);
    EXPECT_TRUE(text) << part;
    if (text) {
        EXPECT_TRUE(doc.load_string(text->c_str())) << part;
    }
    return doc;
}

// The target of a relationship of a part, as a part name.
std::string target(const std::string& file, const std::string& part, const std::string& type) {
    // A part's relationships sit in a _rels folder beside it, so "xl/worksheets/sheet2.xml" gives
    // "xl/worksheets/_rels/sheet2.xml.rels".
    const size_t slash = part.rfind('/');
    const std::string folder = part.substr(0, slash + 1);
    pugi::xml_document rels = xml(file, folder + "_rels/" + part.substr(slash + 1) + ".rels");
    for (auto r : rels.child("Relationships").children("Relationship"))
        if (std::string(r.attribute("Type").value()).ends_with("/" + type)) {
            std::string t = r.attribute("Target").value();
            std::string base = folder;
            // Each leading "../" drops one folder from the base, so
            // "../pivotTables/pivotTable1.xml" seen from "xl/worksheets/" gives
            // "xl/pivotTables/pivotTable1.xml".
            while (t.rfind("../", 0) == 0) {
                t = t.substr(3);
                base = base.substr(0, base.rfind('/', base.size() - 2) + 1);
            }
            return base + t;
        }
    // An empty string means the part has no relationship of that type.
    return {};
}

TEST(PivotPackage, PartsRelationshipsIdsAndLocationAgree) {
    TempFolder dir;
    // Note is placed both as a page field and as a data field, so it appears on both. Sales is a
    // data field only, and the two data fields add a Data field on rows.
    Built b = build(kSales, {{"Note", PivotAxis::Page},
                             {"Region", PivotAxis::Row},
                             {"Product", PivotAxis::Column},
                             {"Sales", PivotAxis::Data},
                             {"Note", PivotAxis::Data}});
    ASSERT_TRUE(b.home->rename("Pivot"));
    const std::string file = dir.file("p.xlsx");
    const SaveResult saved = b.book->saveAs(file);
    ASSERT_TRUE(saved.ok) << saved.error;

    // Content types name every added part.
    pugi::xml_document types = xml(file, "[Content_Types].xml");
    std::map<std::string, std::string> overrides;
    // Maps each overridden part name, with its leading slash, to its content type. A part that is
    // absent reads as "" and fails the comparison.
    for (auto o : types.child("Types").children("Override"))
        overrides[o.attribute("PartName").value()] = o.attribute("ContentType").value();
    const std::string t = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    EXPECT_EQ(overrides["/xl/pivotCache/pivotCacheDefinition1.xml"],
              t + "pivotCacheDefinition+xml");
    EXPECT_EQ(overrides["/xl/pivotCache/pivotCacheRecords1.xml"], t + "pivotCacheRecords+xml");
    EXPECT_EQ(overrides["/xl/pivotTables/pivotTable1.xml"], t + "pivotTable+xml");

    // workbook -> cache (by cacheId and relationship), sheet -> table ->
    // the same cache, cache -> records.
    pugi::xml_document wb = xml(file, "xl/workbook.xml");
    auto pc = wb.child("workbook").child("pivotCaches").child("pivotCache");
    ASSERT_TRUE(pc);
    // In the workbook part's order: after the sheets, names and settings.
    std::string order;
    // Collects the names of the top-level elements in document order.
    for (auto c : wb.child("workbook").children())
        order += std::string(c.name()) + " ";
    EXPECT_EQ(order, "fileVersion workbookPr bookViews sheets calcPr pivotCaches ");
    pugi::xml_document wbRels = xml(file, "xl/_rels/workbook.xml.rels");
    std::string cachePart;
    // The workbook's relationship targets are relative to xl/.
    for (auto r : wbRels.child("Relationships").children("Relationship"))
        if (std::string(r.attribute("Id").value()) == pc.attribute("r:id").value())
            cachePart = "xl/" + std::string(r.attribute("Target").value());
    EXPECT_EQ(cachePart, "xl/pivotCache/pivotCacheDefinition1.xml");
    std::string sheetPart;
    // Follows the sheet named "Pivot" to its part through its relationship id.
    for (auto s : wb.child("workbook").child("sheets").children("sheet"))
        if (std::string(s.attribute("name").value()) == "Pivot")
            for (auto r : wbRels.child("Relationships").children("Relationship")) {
                if (std::string(r.attribute("Id").value()) == s.attribute("r:id").value())
                    sheetPart = "xl/" + std::string(r.attribute("Target").value());
            }
    const std::string tablePart = target(file, sheetPart, "pivotTable");
    EXPECT_EQ(tablePart, "xl/pivotTables/pivotTable1.xml");
    // The table and the workbook must name the same cache part.
    EXPECT_EQ(target(file, tablePart, "pivotCacheDefinition"), cachePart);
    EXPECT_EQ(target(file, cachePart, "pivotCacheRecords"), "xl/pivotCache/pivotCacheRecords1.xml");

    pugi::xml_document cache = xml(file, cachePart);
    auto def = cache.child("pivotCacheDefinition");
    // The cache source is the whole of kSales, on the first sheet.
    EXPECT_EQ(
        std::string(def.child("cacheSource").child("worksheetSource").attribute("ref").value()),
        "A1:D6");
    EXPECT_STREQ(def.child("cacheSource").child("worksheetSource").attribute("sheet").value(),
                 "Sheet1");
    std::vector<size_t> sharedCounts;
    // Each field's sharedItems count attribute must equal the number of items it lists.
    for (auto f : def.child("cacheFields").children("cacheField")) {
        size_t n = 0;
        for ([[maybe_unused]] auto i : f.child("sharedItems").children())
            ++n;
        EXPECT_EQ(n, f.child("sharedItems").attribute("count").as_uint());
        sharedCounts.push_back(n);
    }
    // Distinct values per field: Region 2, Product 2, Sales 5 (10, 5, 7, 3, 1), and Note 5, its
    // four texts plus the blank.
    EXPECT_EQ(sharedCounts, (std::vector<size_t>{2, 2, 5, 5}));
    // Note, the last field, is the only one with a blank value.
    EXPECT_TRUE(
        def.child("cacheFields").last_child().child("sharedItems").attribute("containsBlank"));

    // Every record's index names a shared item of its field.
    pugi::xml_document records = xml(file, "xl/pivotCache/pivotCacheRecords1.xml");
    size_t recordCount = 0;
    for (auto r : records.child("pivotCacheRecords").children("r")) {
        size_t f = 0;
        // Each record holds one index per field, in field order, and each index lies below that
        // field's item count.
        for (auto x : r.children("x"))
            EXPECT_LT(x.attribute("v").as_uint(), sharedCounts.at(f++));
        EXPECT_EQ(f, 4u);
        ++recordCount;
    }
    EXPECT_EQ(recordCount, 5u);
    EXPECT_EQ(def.attribute("recordCount").as_uint(), 5u);

    pugi::xml_document table = xml(file, tablePart);
    auto pt = table.child("pivotTableDefinition");
    // The table's cacheId ties it to the workbook's pivotCache entry.
    EXPECT_EQ(pt.attribute("cacheId").as_uint(), pc.attribute("cacheId").as_uint());
    auto loc = pt.child("location");
    EXPECT_EQ(std::string(loc.attribute("ref").value()), areaName(*b.pivot->layout().location));
    EXPECT_EQ(loc.attribute("firstDataRow").as_uint(), b.pivot->layout().firstDataRow);
    EXPECT_EQ(loc.attribute("firstDataCol").as_uint(), b.pivot->layout().firstDataCol);
    // The one page field is Note.
    EXPECT_EQ(loc.attribute("rowPageCount").as_uint(), 1u);
    // Fields and items: axes as placed, items listed in ascending order.
    std::vector<std::string> axes;
    for (auto f : pt.child("pivotFields").children("pivotField")) {
        // Records each field's axis attribute, with "+data" added when the field is also a data
        // field. A field on no axis contributes "".
        axes.push_back(f.attribute("axis").value() +
                       std::string(f.attribute("dataField") ? "+data" : ""));
        if (f.attribute("axis")) {
            std::set<unsigned> seen;
            size_t items = 0;
            for (auto i : f.child("items").children("item"))
                if (i.attribute("x")) {
                    // axes.size() - 1 is the current field's index, which selects its shared item
                    // count.
                    EXPECT_LT(i.attribute("x").as_uint(), sharedCounts.at(axes.size() - 1));
                    seen.insert(i.attribute("x").as_uint());
                    ++items;
                }
            // Every shared item is listed exactly once on an axis field.
            EXPECT_EQ(seen.size(), sharedCounts.at(axes.size() - 1));
            // The items element counts one entry more than those carrying an index.
            EXPECT_EQ(f.child("items").attribute("count").as_uint(), items + 1);
        }
    }
    EXPECT_EQ(axes, (std::vector<std::string>{"axisRow", "axisCol", "+data", "axisPage+data"}));
    std::vector<int> rowFields;
    for (auto f : pt.child("rowFields").children("field"))
        rowFields.push_back(f.attribute("x").as_int());
    // Region is field 0. -2 is not a field index but the Data row field that two data fields add.
    EXPECT_EQ(rowFields, (std::vector<int>{0, -2}));
    EXPECT_EQ(pt.child("colFields").child("field").attribute("x").as_int(), 1);
    EXPECT_EQ(pt.child("pageFields").child("pageField").attribute("fld").as_int(), 3);
    std::vector<std::string> data;
    for (auto d : pt.child("dataFields").children("dataField"))
        data.push_back(d.attribute("name").value() + std::string("/") + d.attribute("fld").value() +
                       "/" + d.attribute("subtotal").value());
    // Sales, a sum, is written with no subtotal attribute. Note, a text field, is counted.
    EXPECT_EQ(data, (std::vector<std::string>{"Sum of Sales/2/", "Count of Note/3/count"}));

    // The sheet holds the page field at A1, the column field's name on the
    // location's first row, the last value at its far corner, and nothing
    // below or right of it.
    pugi::xml_document sheet = xml(file, sheetPart);
    std::set<std::string> refs;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row"))
        for (auto c : row.children("c"))
            refs.insert(c.attribute("r").value());
    // Location A3:E10: the caption and header rows are 3 and 4, and East and West with each data
    // field plus the two total rows fill rows 5 to 10. Column A holds regions, B the data names, C
    // and D products A and B, and E the grand total.
    EXPECT_TRUE(refs.count("A1") && refs.count("C3") && refs.count("E10"));
    EXPECT_EQ(std::string(loc.attribute("ref").value()), "A3:E10");
    // Nothing is written past column E or below row 10.
    for (const char* outside : {"F10", "A11", "F3"})
        EXPECT_FALSE(refs.count(outside)) << outside;

    // The layer reads the file but would not save over it.
    const ReadVerdict v = Workbook::inspect(file);
    // The file reads, but it is not kept whole, and pivot tables are named among what is not kept.
    EXPECT_TRUE(v.readable);
    EXPECT_FALSE(v.keptWhole());
    EXPECT_NE(std::find(v.notKept.begin(), v.notKept.end(), "pivot tables"), v.notKept.end());
}

TEST(PivotPackage, ControlCharactersInNamesAndItemsStayWellFormed) {
    TempFolder dir;
    // The field name and the item hold control characters, and the item also holds text shaped
    // like an escape.
    Built b = build({{std::string("Na\x01me"), "V"}, {std::string("a\x02_x0041_"), "1"}},
                    {{std::string("Na\x01me"), PivotAxis::Row}, {"V", PivotAxis::Data}});
    const SaveResult saved = b.book->saveAs(dir.file("c.xlsx"));
    ASSERT_TRUE(saved.ok) << saved.error;
    pugi::xml_document cache = xml(dir.file("c.xlsx"), "xl/pivotCache/pivotCacheDefinition1.xml");
    auto f = cache.child("pivotCacheDefinition").child("cacheFields").child("cacheField");
    // A control character is written as an _xHHHH_ escape.
    EXPECT_STREQ(f.attribute("name").value(), "Na_x0001_me");
    // A literal "_x0041_" has its leading underscore escaped as _x005F_, so reading it back gives
    // the text rather than a decoded character.
    EXPECT_STREQ(f.child("sharedItems").child("s").attribute("v").value(), "a_x0002__x005F_x0041_");
}

TEST(PivotPackage, AFailureWhileAddingThePartsLeavesTheSavedFileAsItWas) {
    TempFolder dir;
    const std::string file = dir.file("book.xlsx");
    Built b = build(kSales, {{"Region", PivotAxis::Row}, {"Sales", PivotAxis::Data}});
    // A first save succeeds, which leaves a file that must be kept.
    ASSERT_TRUE(b.book->saveAs(file).ok);
    const std::string before = readFile(file);

    // Moving Product to columns changes the layout, so the next save writes different parts.
    b.pivot->place(*b.pivot->findField("Product"), PivotAxis::Column);
    b.pivot->writeTo(*b.home);
    // Makes the next save fail while writing the pivot parts, with an error reporting that no
    // space is left.
    failNextPivotParts();
    const SaveResult failed = b.book->save();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("no space left"), std::string::npos) << failed.error;
    // The file on disk is byte for byte the earlier save.
    EXPECT_EQ(readFile(file), before);
    // No temporary file of the save (ours or the zip library's) is left.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"book.xlsx"}));

    // The next save goes through.
    const SaveResult again = b.book->save();
    // The failure applies to one save only, so this save writes the new layout.
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_NE(readFile(file), before);
}

} // namespace
