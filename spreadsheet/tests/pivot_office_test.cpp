// Pivot tables, their charts and formulas of definition-built workbooks as
// LibreOffice sees them: opened headless through its Python bridge
// (office_check.py, one LibreOffice for the whole program), each pivot
// table must be there with its source, field places and functions, its
// refreshed output must equal the cells we wrote, in the same place, and
// its chart must draw its item rows; formulas must show computed values.
//
// Without LibreOffice or its Python bridge the tests skip with the reason,
// except under CI (CI=true), where they fail instead.
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "spreadsheet/WorkbookDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace zel::sheet;
using namespace zel::workbook;
using workbooktest::readFile;
using workbooktest::TempFolder;
using workbooktest::writeFile;

namespace {

// Six records under six headers, each row ending in CRLF. Row 3 has no Note, since E3 is never
// written, so the Note column has one blank. Sales in C2:C7 sums to 10+5+7+3+1+2.5 = 28.5, the
// value the H1 formula must show. Region holds East, West and North, and North appears only once.
const char* kData = "<cell Name=A1>Region</cell><cell Name=B1>Product</cell>"
                    "<cell Name=C1>Sales</cell><cell Name=D1>Qty</cell>"
                    "<cell Name=E1>Note</cell><cell Name=F1>Year</cell>\r\n"
                    "<cell Name=A2>East</cell><cell Name=B2>A</cell><cell Name=C2>10</cell>"
                    "<cell Name=D2>1</cell><cell Name=E2>x</cell><cell Name=F2>2024</cell>\r\n"
                    "<cell Name=A3>West</cell><cell Name=B3>B</cell><cell Name=C3>5</cell>"
                    "<cell Name=D3>2</cell><cell Name=F3>2024</cell>\r\n"
                    "<cell Name=A4>East</cell><cell Name=B4>B</cell><cell Name=C4>7</cell>"
                    "<cell Name=D4>3</cell><cell Name=E4>y</cell><cell Name=F4>2025</cell>\r\n"
                    "<cell Name=A5>West</cell><cell Name=B5>A</cell><cell Name=C5>3</cell>"
                    "<cell Name=D5>4</cell><cell Name=E5>z</cell><cell Name=F5>2025</cell>\r\n"
                    "<cell Name=A6>East</cell><cell Name=B6>A</cell><cell Name=C6>1</cell>"
                    "<cell Name=D6>5</cell><cell Name=E6>w</cell><cell Name=F6>2024</cell>\r\n"
                    "<cell Name=A7>North</cell><cell Name=B7>C</cell><cell Name=C7>2.5</cell>"
                    "<cell Name=D7>6</cell><cell Name=E7>v</cell><cell Name=F7>2025</cell>\r\n";

// Every placement the layout knows, and a chart over one table.
std::string pivotsDefinition() {
    // Builds four pivot tables over A1:F7, and the last has no Name. The Type values come in mixed
    // case: row, Column, PAGE, Data and column. Detail has a page field (Year), so its output is
    // expected to start at A1, while the others start at A3. H1 and H2 are the only formulas the
    // formula test accepts: H1 = SUM(C2:C7) = 28.5 and H2 = H1*2 = 57.
    return std::string("<xml>\r\n<workbook Name='C:\\pivots.xlsx' Save=true>\r\n"
                       "<sheet Name=Data>\r\n") +
           kData +
           "<cell Name=H1 Formula=\"=SUM(C2:C7)\"></cell>"
           "<cell Name=H2 Formula=\"=H1*2\"></cell>\r\n"
           "<pivottable Name=ByRegion Sheet=Data Range=A1:F7>\r\n"
           "<pivotfield Type=row>Region</pivotfield><pivotfield Type=Column>Product</pivotfield>"
           "<pivotfield>Sales</pivotfield>\r\n"
           "<pivottable Name=Detail Sheet=Data Range=A1:F7>\r\n"
           "<pivotfield Type=PAGE>Year</pivotfield><pivotfield Type=row>Region</pivotfield>"
           "<pivotfield Type=row>Product</pivotfield><pivotfield Type=Data>Sales</pivotfield>"
           "<pivotfield>Qty</pivotfield>\r\n"
           "<pivottable Name=Notes Sheet=Data Range=A1:F7 Chart=TRUE>\r\n"
           "<pivotfield Type=row>Product</pivotfield><pivotfield>Note</pivotfield>\r\n"
           "<pivottable Sheet=Data Range=A1:F7>\r\n"
           "<pivotfield Type=column>Region</pivotfield><pivotfield Type=column>Product</pivotfield>"
           "<pivotfield>Sales</pivotfield>\r\n"
           "</xml>\r\n";
}

// Pivot elements the host got wrong: none of them may make a file the
// spreadsheet program refuses.
std::string badDefinition() {
    // A1 and B1 differ only in case, and column D holds no cells, so Gap's range A1:D3 takes in an
    // empty header. Dup names Key, key2 and Nothing as row fields, although the headers are only
    // Key, key and V. The other elements lack a Range, run past column XFD, cover only the header
    // row, have no fields, or name a sheet that does not exist. The test expects two tables and
    // five notices from these seven elements.
    return "<workbook Name='C:\\bad.xlsx' Save=true>\r\n"
           "<sheet Name=Data>\r\n"
           "<cell Name=A1>Key</cell><cell Name=B1>key</cell><cell Name=C1>V</cell>\r\n"
           "<cell Name=A2>a</cell><cell Name=C2>1</cell>\r\n"
           "<cell Name=B3>b</cell><cell Name=C3>2</cell>\r\n"
           "<pivottable Name=Dup Sheet=Data Range=A1:C3>\r\n"
           "<pivotfield Type=row>Key</pivotfield><pivotfield Type=row>key2</pivotfield>"
           "<pivotfield Type=row>Nothing</pivotfield><pivotfield>V</pivotfield>\r\n"
           "<pivottable Name=NoRange Sheet=Data>\r\n"
           "<pivotfield Type=row>Key</pivotfield>\r\n"
           "<pivottable Name=Outside Sheet=Data Range=A1:XFE3>\r\n"
           "<pivottable Name=HeaderOnly Sheet=Data Range=A1:C1>\r\n"
           "<pivottable Name=Gap Sheet=Data Range=A1:D3>\r\n"
           "<pivottable Name=Empty Sheet=Data Range=A1:C3>\r\n"
           "<pivottable Name=NoSheet Sheet=Missing Range=A1:C3>\r\n";
}

// Charts: one over a range whose two leading columns are text, one over a
// pivot table with subtotal rows and a grand-total column.
std::string chartsDefinition() {
    // The ByProduct range runs to row 9, two rows past the data. The test expects its categories
    // to stop at $A$2:$B$7 and its only series to be Sales. Nested has two row fields and Year as
    // its column field, so its table has subtotal rows, an item column per year (2024, 2025) and a
    // grand-total column.
    return std::string("<workbook Name='C:\\charts.xlsx' Save=true>\r\n<sheet Name=Data>\r\n") +
           kData +
           "<chart Name=ByProduct Sheet=Data Range=A1:C9>\r\n"
           "<pivottable Name=Nested Sheet=Data Range=A1:F7 Chart=true>\r\n"
           "<pivotfield Type=row>Region</pivotfield><pivotfield Type=row>Product</pivotfield>"
           "<pivotfield Type=column>Year</pivotfield><pivotfield>Sales</pivotfield>\r\n";
}

// One pivot table with a chart per shape of the layout, over three
// records: East/Bob/5/1, East/Ann/6/2, West/Bob/5/3. A chart draws the
// table's item rows (not its header, subtotal or total rows, nor its
// total column) where the office program lays them out when it opens the
// file: what LibreOffice reads from each, as JSON. Categories of two label
// columns read column by column; "null" is a blank cell, and as the
// categories none at all (a table without row fields has no labels).
struct Shape {
    // Both the pivottable's Name and the key that finds its chart, through the chart's pivot.
    const char* name;
    // Pivotfield markup placed as-is inside this shape's pivottable element.
    const char* fields;
    // The expected categories as compact JSON, or the literal text null when LibreOffice reports
    // no categories at all.
    const char* categories;
    // One compact JSON array per drawn series, in the order LibreOffice lists the series.
    std::vector<const char*> series; // the values of each
};

// Built once on first call and shared by shapesDefinition and the chart test, so both walk the
// same order. TwoRows shows the reading order of categories. Its item rows are East/Ann 6,
// East/Bob 5 and West/Bob 5, in two blocks. The East block gives East,null from the first label
// column, then Ann,Bob from the second, and the West block gives West,Bob. WithColumn draws a
// series per Seller: Ann is [6,null], because West has no Ann record, and Bob is [5,5].
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"RowOnly",
         "<pivotfield Type=row>Region</pivotfield><pivotfield Type=data>Amount</pivotfield>",
         R"(["East","West"])",
         {"[11,5]"}},
        {"TwoRows",
         "<pivotfield Type=row>Region</pivotfield><pivotfield Type=row>Seller</pivotfield>"
         "<pivotfield Type=data>Amount</pivotfield>",
         R"(["East",null,"Ann","Bob","West","Bob"])",
         {"[6,5,5]"}},
        {"Paged",
         "<pivotfield Type=page>Seller</pivotfield><pivotfield Type=row>Region</pivotfield>"
         "<pivotfield Type=data>Amount</pivotfield>",
         R"(["East","West"])",
         {"[11,5]"}},
        {"TwoData",
         "<pivotfield Type=row>Region</pivotfield><pivotfield Type=data>Amount</pivotfield>"
         "<pivotfield Type=data>Qty</pivotfield>",
         R"(["East",null,"West",null,"Sum of Amount","Sum of Qty","Sum of Amount","Sum of Qty"])",
         {"[11,3,5,3]"}},
        {"WithColumn",
         "<pivotfield Type=row>Region</pivotfield><pivotfield Type=column>Seller</pivotfield>"
         "<pivotfield Type=data>Amount</pivotfield>",
         R"(["East","West"])",
         {"[6,null]", "[5,5]"}},
        {"ColumnTwoData",
         "<pivotfield Type=row>Region</pivotfield><pivotfield Type=column>Seller</pivotfield>"
         "<pivotfield Type=data>Amount</pivotfield><pivotfield Type=data>Qty</pivotfield>",
         R"(["East",null,"West",null,"Sum of Amount","Sum of Qty","Sum of Amount","Sum of Qty"])",
         {"[6,2,null,null]", "[5,1,5,3]"}},
        {"ColumnOnly",
         "<pivotfield Type=column>Seller</pivotfield><pivotfield Type=data>Amount</pivotfield>",
         "null",
         {"[6]", "[10]"}},
        {"DataOnly", "<pivotfield Type=data>Amount</pivotfield>", "null", {"[16]"}},
        {"TwoDataOnly",
         "<pivotfield Type=data>Amount</pivotfield><pivotfield Type=data>Qty</pivotfield>",
         R"(["Sum of Amount","Sum of Qty"])",
         {"[16,6]"}},
    };
    return all;
}

// Three records in A1:D4. Each shape appends a pivottable named after it over that range with
// Chart=true, so the workbook asks for nine tables, each with a chart.
std::string shapesDefinition() {
    std::string def = "<workbook Name='C:\\shapes.xlsx' Save=true>\r\n<sheet Name=Data>\r\n"
                      "<cell Name=A1>Region</cell><cell Name=B1>Seller</cell>"
                      "<cell Name=C1>Amount</cell><cell Name=D1>Qty</cell>\r\n"
                      "<cell Name=A2>East</cell><cell Name=B2>Bob</cell>"
                      "<cell Name=C2>5</cell><cell Name=D2>1</cell>\r\n"
                      "<cell Name=A3>East</cell><cell Name=B3>Ann</cell>"
                      "<cell Name=C3>6</cell><cell Name=D3>2</cell>\r\n"
                      "<cell Name=A4>West</cell><cell Name=B4>Bob</cell>"
                      "<cell Name=C4>5</cell><cell Name=D4>3</cell>\r\n";
    for (const Shape& s : shapes())
        def += std::string("<pivottable Name=") + s.name +
               " Sheet=Data Range=A1:D4 Chart=true>\r\n" + s.fields + "\r\n";
    return def;
}

// One built workbook and the path it was saved at. That path is how the report's entries are
// matched back to it.
struct Made {
    std::string file;
    BuiltWorkbook built;
};

// Builds and saves all four workbooks and runs LibreOffice over them once for the whole suite.
// Tests only read the shared static state: made_ for our side, report_ for LibreOffice's, and
// skip_ or error_ when the report could not be had.
class Office : public ::testing::Test {
protected:
    // Work stops at the first definition that makes no workbook or cannot be saved. That leaves
    // error_ set and LibreOffice never run, so every test then fails in SetUp with that message.
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        made_ = new std::map<std::string, Made>;
        for (const auto& [key, text] :
             {std::pair<std::string, std::string>{"pivots", pivotsDefinition()},
              {"bad", badDefinition()},
              {"charts", chartsDefinition()},
              {"shapes", shapesDefinition()}}) {
            const std::string def = folder_->file(key + ".xml");
            writeFile(def, text);
            Made m;
            // A host path such as C:\pivots.xlsx loses its first three characters, C:\, and lands
            // in the temporary folder as pivots.xlsx.
            m.built = BuildWorkbookFromDefinition(def, [](const std::string& host) {
                return zel::HostPathMapper::Result{true, folder_->file(host.substr(3)), {}};
            });
            if (!m.built.book) {
                error_ = "the definition " + key + " made no workbook";
                return;
            }
            // The returned path is what runOffice hands to the checker and what workbook()
            // compares against each report entry.
            const SaveResult saved = m.built.book->saveAs(m.built.name);
            if (!saved.ok) {
                error_ = "the workbook " + key + " could not be saved: " + saved.error;
                return;
            }
            m.file = saved.path;
            (*made_)[key] = std::move(m);
        }
        // One LibreOffice run covers every workbook, so it starts only after each has been saved.
        runOffice();
    }
    static void TearDownTestSuite() {
        delete made_;
        delete folder_;
    }

    // Runs the checker over every workbook once, or says why it cannot.
    static void runOffice() {
        // Only the exact value true counts. An unset or different CI value lets a missing
        // LibreOffice skip the tests.
        const bool ci = std::string(std::getenv("CI") ? std::getenv("CI") : "") == "true";
        std::string missing;
        // The bridge is built for the system's Python, which need not be
        // the first python3 on the path.
        std::string python;
        // The first interpreter that can import uno wins, and /usr/bin/python3 is tried before
        // whatever python3 PATH finds.
        for (const char* p : {"/usr/bin/python3", "python3"})
            if (python.empty() && workbooktest::run({p, "-c", "import uno"}) == 0)
                python = p;
        // A missing soffice is reported ahead of a missing bridge, so only one reason is given.
        if (workbooktest::run({"sh", "-c", "command -v soffice >/dev/null"}) != 0)
            missing = "LibreOffice (soffice) is not installed";
        else if (python.empty())
            missing = "LibreOffice's Python bridge (python3-uno) is not installed";
        if (!missing.empty()) {
            (ci ? error_ : skip_) = missing + "; scripts/setup-debian.sh installs it";
            return;
        }
        const std::string out = folder_->file("office.json");
        const std::string log = folder_->file("office.log");
        // The shell runs the Python as $0, with the checker, the JSON output path and the
        // workbooks as $@. It sends standard error to the log so that a failure can quote it.
        // Workbooks follow in the map's key order: bad, charts, pivots, shapes.
        std::vector<std::string> args = {
            "sh", "-c", "exec \"$0\" \"$@\" 2>\"" + log + "\"", python, ZEL_OFFICE_CHECK, out};
        for (const auto& [key, m] : *made_)
            args.push_back(m.file);
        // A non-zero exit fails the whole suite with the log's text, and the report is then never
        // read.
        if (workbooktest::run(args) != 0) {
            error_ = "office_check.py failed: " + readFile(log);
            return;
        }
        report_ = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out))).object();
        // The version goes to standard output so a test log shows which LibreOffice produced the
        // results.
        std::printf("LibreOffice %s\n", report_["version"].toString().toStdString().c_str());
    }

    // The skip reason is checked first. error_ is always empty when skip_ is set, because
    // runOffice is reached only if every build and save succeeded.
    void SetUp() override {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(error_, "");
    }

    // LibreOffice's report on one workbook.
    static QJsonObject workbook(const std::string& key) {
        // Matches on the saved path. A workbook the checker left out gives an empty object, whose
        // opened field reads as false.
        for (const auto w : report_["workbooks"].toArray())
            if (w.toObject()["file"].toString().toStdString() == (*made_)[key].file)
                return w.toObject();
        return {};
    }
    // Gives an empty object when no pivot table has that name. Callers either test isEmpty or let
    // the empty fields fail their comparisons.
    static QJsonObject pivot(const QJsonObject& book, const std::string& name) {
        for (const auto p : book["pivots"].toArray())
            if (p.toObject()["name"].toString().toStdString() == name)
                return p.toObject();
        return {};
    }
    // Elements that are not strings come out as empty strings, and a non-array gives an empty
    // list.
    static std::vector<std::string> strings(const QJsonValue& v) {
        std::vector<std::string> out;
        for (const auto s : v.toArray())
            out.push_back(s.toString().toStdString());
        return out;
    }

    static inline TempFolder* folder_ = nullptr;
    static inline std::map<std::string, Made>* made_ = nullptr;
    static inline std::string skip_, error_;
    static inline QJsonObject report_;
};

// Keeps the order of the indices, which are positions in the pivot's cache fields.
std::vector<std::string> fieldNames(const PivotTable& p, const std::vector<uint32_t>& fields) {
    std::vector<std::string> out;
    for (uint32_t f : fields)
        out.push_back(p.cache().fields[f].name);
    return out;
}

// Our data body as LibreOffice's result grid gives it: numbers, and ""
// for an empty cell.
QJsonArray ourValues(const Workbook& book, const PivotTable& p) {
    QJsonArray rows;
    const Worksheet* home = book.sheetById(p.sheetId());
    // Requires the layout to have a data body, since the optional is dereferenced directly.
    const Area body = *p.layout().dataBody;
    for (uint32_t r = body.firstRow; r <= body.lastRow; ++r) {
        QJsonArray row;
        for (uint32_t c = body.firstCol; c <= body.lastCol; ++c) {
            const CellValue v = home->cell({r, c});
            row.append(v.kind == CellKind::Number ? QJsonValue(v.number) : QJsonValue(""));
        }
        rows.append(row);
    }
    return rows;
}

// For each of the four tables, LibreOffice's reading must give the same sheet, the same source
// sheet and range, the same field names in each place, and the same data fields with their
// functions.
TEST_F(Office, PivotTablesAreThereWithTheirSourceFieldsAndFunctions) {
    const Workbook& book = *(*made_)["pivots"].built.book;
    const QJsonObject lo = workbook("pivots");
    ASSERT_TRUE(lo["opened"].toBool()) << QJsonDocument(lo).toJson().toStdString();
    ASSERT_EQ(book.pivotCount(), 4u);
    EXPECT_EQ(lo["pivots"].toArray().size(), 4);
    for (size_t i = 0; i < book.pivotCount(); ++i) {
        const PivotTable& p = book.pivot(i);
        SCOPED_TRACE(p.name());
        const QJsonObject t = pivot(lo, p.name());
        ASSERT_FALSE(t.isEmpty()) << "LibreOffice has no pivot table " << p.name();
        EXPECT_EQ(t["sheet"].toString().toStdString(), book.sheetById(p.sheetId())->name());
        const QJsonObject src = t["source"].toObject();
        EXPECT_EQ(src["sheet"].toString().toStdString(), p.cache().sourceSheet);
        const Area a = p.cache().source;
        // Ranges compare as [firstCol, firstRow, lastCol, lastRow], the order of LibreOffice's
        // report.
        EXPECT_EQ(src["range"].toArray(),
                  (QJsonArray{int(a.firstCol), int(a.firstRow), int(a.lastCol), int(a.lastRow)}));
        // LibreOffice lists the "Data" field among the row fields.
        std::vector<std::string> rows = fieldNames(p, p.rowFields());
        if (p.dataOnRows())
            rows.push_back("Data");
        EXPECT_EQ(strings(t["rows"]), rows);
        EXPECT_EQ(strings(t["columns"]), fieldNames(p, p.columnFields()));
        EXPECT_EQ(strings(t["pages"]), fieldNames(p, p.pageFields()));
        std::vector<std::string> ours, theirs;
        // Our data fields become the caption plus SUM or COUNT. LibreOffice must therefore name
        // each function exactly so and list the captions in our order.
        for (const PivotDataField& d : p.dataFields())
            ours.push_back(d.caption + (d.sum ? " SUM" : " COUNT"));
        for (const auto d : t["data"].toArray())
            theirs.push_back(d.toObject()["name"].toString().toStdString() + " " +
                             d.toObject()["function"].toString().toStdString());
        EXPECT_EQ(theirs, ours);
    }
}

TEST_F(Office, RefreshedOutputEqualsOurCells) {
    // Covers the four tables of pivots and the nine shapes.
    for (const char* key : {"pivots", "shapes"}) {
        const Workbook& book = *(*made_)[key].built.book;
        const QJsonObject lo = workbook(key);
        for (size_t i = 0; i < book.pivotCount(); ++i) {
            const PivotTable& p = book.pivot(i);
            SCOPED_TRACE(p.name());
            // A table LibreOffice lacks gives an empty object here, so the comparisons below fail
            // instead of crashing.
            const QJsonObject refreshed = pivot(lo, p.name())["refreshed"].toObject();
            // The values, subtotals and totals, cell for cell.
            EXPECT_EQ(refreshed["values"].toArray(), ourValues(book, p))
                << QJsonDocument(refreshed).toJson().toStdString();
            // In the same place: LibreOffice lays each shape out as we do.
            const Area body = *p.layout().dataBody;
            EXPECT_EQ(refreshed["result"].toObject()["range"].toArray(),
                      (QJsonArray{int(body.firstCol), int(body.firstRow), int(body.lastCol),
                                  int(body.lastRow)}))
                << QJsonDocument(refreshed["cells"].toArray()).toJson().toStdString();
            // Both start at A1 above page fields, else at A3.
            const QJsonArray output = refreshed["output"].toObject()["range"].toArray();
            EXPECT_EQ(output[0].toInt(), 0);
            // Output rows are zero-based, so 0 is row 1 and 2 is row 3. Among the pivots tables
            // only Detail has a page field, and among the shapes only Paged does.
            EXPECT_EQ(output[1].toInt(), p.pageFields().empty() ? 2 : 0);
        }
    }
}

TEST_F(Office, FormulasShowTheirComputedValues) {
    const QJsonObject lo = workbook("pivots");
    std::map<std::string, double> values;
    // Each reported formula is keyed as Sheet!Cell from its row and column. One that reports an
    // error still enters the map after failing its own check.
    for (const auto f : lo["formulas"].toArray()) {
        const QJsonObject o = f.toObject();
        EXPECT_EQ(o["error"].toInt(), 0);
        values[o["sheet"].toString().toStdString() + "!" +
               cellName({uint32_t(o["row"].toInt()), uint32_t(o["col"].toInt())})] =
            o["value"].toDouble();
    }
    // The maps must be equal, so H1 = 28.5, the sum of C2:C7, and H2 = 57, twice that, must be the
    // only formula cells reported.
    EXPECT_EQ(values, (std::map<std::string, double>{{"Data!H1", 28.5}, {"Data!H2", 57}}));
}

TEST_F(Office, BadPivotElementsStillMakeAWorkbookItOpens) {
    const QJsonObject lo = workbook("bad");
    ASSERT_TRUE(lo["opened"].toBool());
    const Workbook& book = *(*made_)["bad"].built.book;
    // Every pivottable element added its sheet; only two made a table.
    for (const char* sheet : {"Dup", "NoRange", "Outside", "HeaderOnly", "Gap", "Empty"})
        EXPECT_NE(book.findSheet(sheet), nullptr) << sheet;
    // Only two of the seven pivottable elements yield a table; the rest may not leave anything
    // that stops LibreOffice opening the file.
    ASSERT_EQ(book.pivotCount(), 2u);
    const QJsonObject dup = pivot(lo, "Dup");
    ASSERT_FALSE(dup.isEmpty());
    // Nothing matches no header cell, and LibreOffice is expected to list just Key and key2 as
    // rows.
    EXPECT_EQ(strings(dup["rows"]), (std::vector<std::string>{"Key", "key2"}));
    // Dup is expected to be the first table, so its refreshed values are compared with pivot(0)'s
    // body.
    EXPECT_EQ(dup["refreshed"].toObject()["values"].toArray(), ourValues(book, book.pivot(0)));
    // The build records five notices for the bad elements.
    EXPECT_EQ((*made_)["bad"].built.notices.size(), 5u);
}

// A range's area as LibreOffice writes it: "$Sheet.$A$1:$B$2".
std::string officeArea(const std::string& sheet, const Area& a) {
    // The true argument gives the absolute form, and the sheet name and dot are put in front of
    // it. For example, Nested with A2:B3 gives $Nested.$A$2:$B$3.
    const std::string name = areaName(a, true);
    return "$" + sheet + "." + name;
}

// Blank and other kinds become JSON null, which matches the nulls the report gives for empty chart
// cells.
QJsonValue asJson(const CellValue& v) {
    if (v.kind == CellKind::Number)
        return v.number;
    if (v.kind == CellKind::Text)
        return QString::fromStdString(v.text);
    return QJsonValue::Null;
}

TEST_F(Office, ChartSheetsKeepTheirPlacesAndDrawTheirLabelledItems) {
    const Workbook& book = *(*made_)["charts"].built.book;
    const QJsonObject lo = workbook("charts");
    ASSERT_TRUE(lo["opened"].toBool()) << QJsonDocument(lo).toJson().toStdString();
    // Each chart sheet went before the sheet active when it was added.
    EXPECT_EQ(strings(lo["sheets"]), (std::vector<std::string>{"Chart2", "Nested", "ByProduct",
                                                               "Data", "Sheet2", "Sheet3"}));
    // Charts are keyed by the sheet they sit on. The pivot's chart is on Chart2, and the plain
    // chart is on its own sheet, ByProduct.
    std::map<std::string, QJsonObject> charts;
    for (const auto c : lo["charts"].toArray())
        charts[c.toObject()["sheet"].toString().toStdString()] = c.toObject();
    ASSERT_EQ(charts.size(), 2u) << QJsonDocument(lo["charts"].toArray()).toJson().toStdString();

    // Region and Product label the sales; neither is drawn as a series.
    const QJsonObject byProduct = charts["ByProduct"];
    // Region (A) and Product (B) are both text, so both become categories. The empty rows 8 and 9
    // of the range are left out.
    EXPECT_EQ(byProduct["categories"].toObject()["range"].toString(), "$Data.$A$2:$B$7");
    const QJsonArray series = byProduct["series"].toArray();
    ASSERT_EQ(series.size(), 1);
    EXPECT_EQ(series[0].toObject()["label"].toObject()["data"].toArray(), (QJsonArray{"Sales"}));
    EXPECT_EQ(series[0].toObject()["values"].toObject()["data"].toArray(),
              (QJsonArray{10, 5, 7, 3, 1, 2.5}));

    // The pivot table's chart: a series per year, over the item rows with
    // both labels; no subtotal rows, no grand-total row or column.
    const PivotTable& p = book.pivot(0);
    const Worksheet& home = *book.sheetById(p.sheetId());
    const PivotLayout& lay = p.layout();
    // Two item columns, one per year; the grand-total column is not among them.
    ASSERT_EQ(lay.itemColumns.size(), 2u);
    ASSERT_EQ(lay.itemRows.size(), 3u); // East (A, B), North (C), West (A, B)
    const QJsonObject nested = charts["Chart2"];
    // Each block of item rows adds one area, spanning its rows and the label columns from A
    // onward, with areas joined by commas. The East block, for example, gives one area over its
    // two rows and columns A and B.
    std::string categories;
    for (const auto& [first, last] : lay.itemRows)
        categories += (categories.empty() ? "" : ",") +
                      officeArea("Nested", {first, 0, last, lay.labelColumns - 1});
    EXPECT_EQ(nested["categories"].toObject()["range"].toString().toStdString(), categories);
    const QJsonArray drawn = nested["series"].toArray();
    ASSERT_EQ(drawn.size(), 2);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        // Series i draws item column i, so the series order must follow the layout's column order.
        const uint32_t col = lay.itemColumns[size_t(i)];
        QJsonArray values;
        // Values run through every row of every block in order, which skips the subtotal rows
        // between blocks: five rows here.
        for (const auto& [first, last] : lay.itemRows)
            for (uint32_t r = first; r <= last; ++r)
                values.append(asJson(home.cell({r, col})));
        const QJsonObject s = drawn[i].toObject();
        EXPECT_EQ(s["values"].toObject()["data"].toArray(), values) << i;
        // Each series is labelled by its column's cell in the first header row, which holds the
        // year.
        EXPECT_EQ(s["label"].toObject()["data"].toArray(),
                  (QJsonArray{asJson(home.cell({lay.headerRows.first, col}))}))
            << i;
    }
    EXPECT_EQ(drawn[0].toObject()["label"].toObject()["data"].toArray(), (QJsonArray{2024}));
    // The 2025 series covers East/A, East/B, North/C, West/A and West/B. East A has only 2024
    // records (10 and 1), so it is null. East B is 7, North C is 2.5 and West A is 3. West B
    // exists only in 2024, so it is null.
    EXPECT_EQ(drawn[1].toObject()["values"].toObject()["data"].toArray(),
              (QJsonArray{QJsonValue::Null, 7, 2.5, 3, QJsonValue::Null}));
}

// Writes an array or an object on one line. Any other value goes through toObject, so a null
// becomes {}.
std::string compact(const QJsonValue& v) {
    const QJsonDocument doc =
        v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return doc.toJson(QJsonDocument::Compact).toStdString();
}

// Every shape's chart, as LibreOffice reads it once it has laid the table
// out itself: the labels of the item rows as categories and their values,
// a series per item column.
TEST_F(Office, PivotChartsDrawTheItemRowsOfEveryShape) {
    const Workbook& book = *(*made_)["shapes"].built.book;
    const QJsonObject lo = workbook("shapes");
    ASSERT_TRUE(lo["opened"].toBool()) << QJsonDocument(lo).toJson().toStdString();
    std::map<std::string, QJsonObject> charts;
    for (const auto c : lo["charts"].toArray())
        charts[c.toObject()["sheet"].toString().toStdString()] = c.toObject();
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        std::string sheet;
        // Finds the chart built for this shape's table. If there is none, sheet stays empty and
        // the assertion below fails, naming that empty sheet.
        for (size_t i = 0; i < book.chartCount(); ++i)
            if (book.chart(i).pivot && book.chart(i).pivot->name() == shape.name)
                sheet = book.chart(i).name;
        ASSERT_TRUE(charts.count(sheet)) << "LibreOffice has no chart on \"" << sheet << "\"";
        const QJsonObject chart = charts[sheet];
        // Both LibreOffice's chart and the table cells it opened are attached to each failure, to
        // show where the layouts differ.
        const std::string seen = "\nchart: " + compact(chart) + "\ntable: " +
                                 compact(pivot(lo, shape.name)["opened"].toObject()["cells"]);
        const QJsonValue categories = chart["categories"];
        // No categories at all must match the literal null, as ColumnOnly and DataOnly expect.
        EXPECT_EQ(categories.isNull() ? "null" : compact(categories.toObject()["data"]),
                  shape.categories)
            << seen;
        const QJsonArray drawn = chart["series"].toArray();
        // The series count must match first, or the indexing of drawn below would run past its
        // end.
        ASSERT_EQ(size_t(drawn.size()), shape.series.size()) << seen;
        for (size_t i = 0; i < shape.series.size(); ++i)
            EXPECT_EQ(compact(drawn[qsizetype(i)].toObject()["values"].toObject()["data"]),
                      shape.series[i])
                << i << seen;
    }
}

} // namespace
