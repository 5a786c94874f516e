// Typed values as LibreOffice sees them (headless, through office_check.py):
//
// - each text of the grammar tables (TypedInputCases.h), typed by
//   LibreOffice under the matching language, gives the value and the kind
//   of number format the table says, or, where the table says LibreOffice
//   reads it otherwise, does not;
// - a workbook a definition makes of typed cells, merge data among them,
//   opens with those values and formats, and its formulas sum and count
//   them.
//
// Without LibreOffice or its Python bridge the tests skip with the reason,
// except under CI (CI=true), where they fail instead.
#include "platform/workbook/tests/TypedInputCases.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"
#include "spreadsheet/WorkbookDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zel::sheet;
using namespace zel::workbook;
using workbooktest::readFile;
using workbooktest::TempFolder;
using workbooktest::writeFile;

namespace {

// LibreOffice's kinds of number format (com.sun.star.util.NumberFormat).
enum OfficeKind {
    // Kinds combine as bit flags: date (2) plus time (4) gives date-time (6).
    kDate = 2,
    kTime = 4,
    kDateTime = 6,
    kCurrency = 8,
    kNumber = 16,
    kScientific = 32,
    kPercent = 128,
    kLogical = 1024,
};

// The kind of format LibreOffice gives a value of ours.
int officeKind(const CellValue& v) {
    // The checks go in order: the scientific format first, then a trailing '%', then any '$'.
    // Otherwise 'y' means a date and 'h' a time, both together a date-time. A format with neither
    // letter falls through to kTime.
    if (v.kind == CellKind::Boolean)
        return kLogical;
    const std::string& f = v.format;
    if (f.empty())
        return kNumber;
    if (f == formats::kScientific)
        return kScientific;
    if (f.back() == '%')
        return kPercent;
    if (f.find('$') != std::string::npos)
        return kCurrency;
    const bool date = f.find('y') != std::string::npos;
    const bool time = f.find('h') != std::string::npos;
    return date && time ? kDateTime : date ? kDate : kTime;
}

// The six values of a definition that a user would type, then formulas
// over them, and the same kinds of text as merge data.
const char* kDefinition = "<excel>\r\n<workbook Name='C:\\typed.xlsx' Save=true>\r\n"
                          "<sheet Name=Typed>\r\n"
                          "<cell Name=A1>1E3</cell><cell Name=A2>50%</cell>"
                          "<cell Name=A3>$5.00</cell><cell Name=A4>12/31/2004</cell>"
                          "<cell Name=A5>(5)</cell><cell Name=A6>10:30</cell>\r\n"
                          "<cell Name=A8 Formula=\"=SUM(A1:A6)\"></cell>"
                          "<cell Name=A9 Formula=\"=COUNT(A1:A6)\"></cell>\r\n"
                          "<mergedata StartCell=C1>\r\n"
                          "type:csv\r\n"
                          "2%,1e3,12:30,3/4\r\n"
                          "</mergedata>\r\n"
                          "<mergedata StartCell=C3>\r\n"
                          "type:fixed\r\nwidth:10,5\r\n"
                          "x 12/31/2004 1E3  \r\n"
                          "</mergedata>\r\n"
                          "<cell Name=C8 Formula=\"=COUNT(C1:F3)\"></cell>\r\n"
                          "</excel>\r\n";

class TypedOffice : public ::testing::Test {
protected:
    // Runs once for the suite. Failures are stored in error_ or skip_ instead of being asserted,
    // so each test's SetUp can report them.
    static void SetUpTestSuite() {
        // The C locale's typing (month first), whatever the environment's;
        // LibreOffice is told its language for the typed lists.
        setenv("LC_ALL", "C", 1);
        folder_ = new TempFolder;
        const std::string def = folder_->file("typed.xml");
        writeFile(def, kDefinition);
        // The mapper drops the first three characters of the host path, so "C:\typed.xlsx" becomes
        // folder_/typed.xlsx.
        built_ = new BuiltWorkbook(BuildWorkbookFromDefinition(def, [](const std::string& host) {
            return zel::HostPathMapper::Result{true, folder_->file(host.substr(3)), {}};
        }));
        if (!built_->book) {
            error_ = "the definition made no workbook";
            return;
        }
        const SaveResult saved = built_->book->saveAs(built_->name);
        if (!saved.ok) {
            error_ = "the workbook could not be saved: " + saved.error;
            return;
        }
        file_ = saved.path;
        // The Windows language IDs are 1033 for English (US), 2057 for English (UK) and 1031 for
        // German. Each table's texts are written one per line for the script to type.
        for (const auto& [language, cases] :
             {std::pair<const char*, const std::vector<typedcases::Case>*>{
                  "1033", &typedcases::monthFirst()},
              {"2057", &typedcases::dayFirst()},
              {"1031", &typedcases::commaDecimal()}}) {
            std::string lines;
            for (const auto& c : *cases)
                lines += c.text + "\n";
            writeFile(folder_->file(std::string(language) + ".txt"), lines);
        }
        runOffice();
    }
    static void TearDownTestSuite() {
        delete built_;
        delete folder_;
    }

    static void runOffice() {
        // Only CI set to exactly "true" turns missing tools into a failure instead of a skip.
        const bool ci = std::string(std::getenv("CI") ? std::getenv("CI") : "") == "true";
        std::string missing;
        std::string python;
        // The first interpreter that can import uno is used.
        for (const char* p : {"/usr/bin/python3", "python3"})
            if (python.empty() && workbooktest::run({p, "-c", "import uno"}) == 0)
                python = p;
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
        // sh runs the Python interpreter as $0 with the rest as "$@", so only stderr is redirected
        // to the log and no argument needs quoting.
        if (workbooktest::run({"sh", "-c", "exec \"$0\" \"$@\" 2>\"" + log + "\"", python,
                               ZEL_OFFICE_CHECK, out, "typed:1033:" + folder_->file("1033.txt"),
                               "typed:2057:" + folder_->file("2057.txt"),
                               "typed:1031:" + folder_->file("1031.txt"), file_}) != 0) {
            error_ = "office_check.py failed: " + readFile(log);
            return;
        }
        // The script's JSON report is kept for every test to read.
        report_ = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(out))).object();
        std::printf("LibreOffice %s\n", report_["version"].toString().toStdString().c_str());
    }

    void SetUp() override {
        // A skip takes precedence; otherwise any stored error fails each test.
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(error_, "");
    }

    // Returns an empty array when the language is absent, which compare's size check then catches.
    static QJsonArray typedCells(const std::string& language) {
        for (const auto t : report_["typed"].toArray())
            if (t.toObject()["language"].toString().toStdString() == language)
                return t.toObject()["cells"].toArray();
        return {};
    }

    // Each row against LibreOffice's reading of its text.
    static void compare(const std::vector<typedcases::Case>& cases, const QJsonArray& office) {
        ASSERT_EQ(office.size(), static_cast<qsizetype>(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            const typedcases::Case& c = cases[i];
            const QJsonObject lo = office[static_cast<qsizetype>(i)].toObject();
            ASSERT_EQ(lo["text"].toString().toStdString(), c.text);
            const bool loNumber = lo["type"].toString() == "VALUE";
            // Booleans count as numbers because LibreOffice reports them as VALUE.
            const bool ourNumber =
                c.value.kind == CellKind::Number || c.value.kind == CellKind::Boolean;
            const double v = lo["value"].toDouble();
            const bool same = loNumber == ourNumber &&
                              (!ourNumber || (std::abs(v - c.value.number) <= 1e-12 * std::abs(v) &&
                                              lo["format"].toInt() == officeKind(c.value)));
            EXPECT_EQ(same, c.officeAgrees)
                << "\"" << c.text << "\": LibreOffice reads " << lo["type"].toString().toStdString()
                << " " << v << " (format kind " << lo["format"].toInt() << ", shown \""
                << lo["string"].toString().toStdString() << "\")";
        }
    }

    // Shared by every test in the suite; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline TempFolder* folder_ = nullptr;
    static inline BuiltWorkbook* built_ = nullptr;
    static inline std::string file_, skip_, error_;
    static inline QJsonObject report_;
};

TEST_F(TypedOffice, TheGrammarMonthFirstAgainstEnglishUsa) {
    compare(typedcases::monthFirst(), typedCells("1033"));
}

TEST_F(TypedOffice, TheGrammarDayFirstAgainstEnglishUk) {
    compare(typedcases::dayFirst(), typedCells("2057"));
}

TEST_F(TypedOffice, TheGrammarCommaDecimalAgainstGerman) {
    compare(typedcases::commaDecimal(), typedCells("1031"));
}

TEST_F(TypedOffice, TypedCellsOpenAsNumbersWithTheirFormatsAndAddUp) {
    QJsonObject book;
    // The report may list several workbooks; the one saved from the definition is picked by its
    // path.
    for (const auto w : report_["workbooks"].toArray())
        if (w.toObject()["file"].toString().toStdString() == file_)
            book = w.toObject();
    ASSERT_TRUE(book["opened"].toBool());
    std::map<std::string, double> formulas;
    for (const auto f : book["formulas"].toArray()) {
        const QJsonObject o = f.toObject();
        EXPECT_EQ(o["error"].toInt(), 0);
        // Formula results are keyed by cell name, built from the row and column the report gives.
        formulas[cellName({uint32_t(o["row"].toInt()), uint32_t(o["col"].toInt())})] =
            o["value"].toDouble();
    }
    EXPECT_EQ(formulas, (std::map<std::string, double>{{"A8", 39352.9375}, {"A9", 6}, {"C8", 5}}));
    std::map<std::string, std::pair<double, int>> values;
    for (const auto f : book["values"].toArray()) {
        const QJsonObject o = f.toObject();
        values[cellName({uint32_t(o["row"].toInt()), uint32_t(o["col"].toInt())})] = {
            o["value"].toDouble(), o["format"].toInt()};
    }
    const std::map<std::string, std::pair<double, int>> expected = {
        {"A1", {1000, kScientific}}, {"A2", {0.5, kPercent}},     {"A3", {5, kCurrency}},
        {"A4", {38352, kDate}},      {"A5", {-5, kNumber}},       {"A6", {0.4375, kTime}},
        {"C1", {0.02, kPercent}},    {"D1", {1000, kScientific}}, {"E1", {45000.0 / 86400, kTime}},
        {"C3", {38352, kDate}},      {"D3", {1000, kScientific}},
    };
    for (const auto& [cell, want] : expected) {
        ASSERT_TRUE(values.count(cell)) << cell << " is not a value";
        EXPECT_NEAR(values[cell].first, want.first, 1e-12) << cell;
        EXPECT_EQ(values[cell].second, want.second) << cell;
    }
    // A host code stays text.
    EXPECT_FALSE(values.count("F1"));
}

} // namespace
