// What a text becomes in a cell: as an entry of a workbook definition, and
// as a field of captured or imported data.
#include "platform/workbook/TypedInput.h"
#include "platform/workbook/tests/TypedInputCases.h"
#include "platform/workbook/tests/WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using zel::workbook::CellKind;
using zel::workbook::CellValue;
using zel::workbook::TypingLocale;
namespace fmt = zel::workbook::formats;

// Typed under the C locale, whatever the environment's.
CellValue typeData(std::string_view text) {
    return zel::workbook::typeData(text, TypingLocale::c());
}
std::optional<CellValue> typeEntry(std::string_view text) {
    return zel::workbook::typeEntry(text, TypingLocale::c());
}

std::string describe(const CellValue& v) {
    switch (v.kind) {
    case CellKind::Number:
        return "number " + std::to_string(v.number) + " [" + v.format + "]";
    case CellKind::Text:
        return "text \"" + v.text + "\"";
    case CellKind::Boolean:
        return v.number != 0 ? "TRUE" : "FALSE";
    case CellKind::Formula:
        return "formula " + v.text;
    default:
        return "empty";
    }
}

TEST(TypedInput, EntriesAndDataAsExcelTypesThem) {
    const std::optional<CellValue> refused;
    struct {
        std::string text;
        std::optional<CellValue> entry;
        CellValue data;
    } rows[] = {
        {"42", CellValue::ofNumber(42), CellValue::ofNumber(42)},
        {"-17", CellValue::ofNumber(-17), CellValue::ofNumber(-17)},
        {"+3.5", CellValue::ofNumber(3.5), CellValue::ofNumber(3.5)},
        {"1,234,567.89", CellValue::ofNumber(1234567.89), CellValue::ofNumber(1234567.89)},
        {"-1,000", CellValue::ofNumber(-1000), CellValue::ofNumber(-1000)},
        {".5", CellValue::ofNumber(0.5), CellValue::ofNumber(0.5)},
        {"7.", CellValue::ofNumber(7), CellValue::ofNumber(7)},
        {"  12  ", CellValue::ofNumber(12), CellValue::ofNumber(12)},
        {"007", CellValue::ofNumber(7), CellValue::ofNumber(7)},
        {"-0", CellValue::ofNumber(0), CellValue::ofNumber(0)},
        // Commas only between groups of three; no other number forms.
        {"1,23", CellValue::ofText("1,23"), CellValue::ofText("1,23")},
        {"1234,567", CellValue::ofText("1234,567"), CellValue::ofText("1234,567")},
        {"1,234.5,6", CellValue::ofText("1,234.5,6"), CellValue::ofText("1,234.5,6")},
        {"1 000", CellValue::ofText("1 000"), CellValue::ofText("1 000")},
        {"-", CellValue::ofText("-"), CellValue::ofText("-")},
        {".", CellValue::ofText("."), CellValue::ofText(".")},
        {"1" + std::string(400, '0'), CellValue::ofText("1" + std::string(400, '0')),
         CellValue::ofText("1" + std::string(400, '0'))}, // beyond a double
        // Exponents, percentages, currency and dates become numbers with
        // their formats (the whole grammar is in TypedInputCases.h).
        {"1e5", CellValue::ofNumber(1e5, "0.00E+00"), CellValue::ofNumber(1e5, "0.00E+00")},
        {"12%", CellValue::ofNumber(0.12, "0%"), CellValue::ofNumber(0.12, "0%")},
        {"$5", CellValue::ofNumber(5, "$#,##0"), CellValue::ofNumber(5, "$#,##0")},
        {"12/31/2024", CellValue::ofNumber(45657, "m/d/yyyy"),
         CellValue::ofNumber(45657, "m/d/yyyy")},
        {"2024-12-31", CellValue::ofNumber(45657, "yyyy-mm-dd"),
         CellValue::ofNumber(45657, "yyyy-mm-dd")},
        {"12:30", CellValue::ofNumber(0.5208333333333334, "h:mm"),
         CellValue::ofNumber(0.5208333333333334, "h:mm")},
        {"'12/31/2024", CellValue::ofText("12/31/2024"), CellValue::ofText("'12/31/2024")},
        // Booleans in any case.
        {"TRUE", CellValue::ofBoolean(true), CellValue::ofBoolean(true)},
        {"false", CellValue::ofBoolean(false), CellValue::ofBoolean(false)},
        {"True ", CellValue::ofBoolean(true), CellValue::ofBoolean(true)},
        {"TRUEISH", CellValue::ofText("TRUEISH"), CellValue::ofText("TRUEISH")},
        // A leading apostrophe keeps an entry text; in data it is a character.
        {"'123", CellValue::ofText("123"), CellValue::ofText("'123")},
        {"'TRUE", CellValue::ofText("TRUE"), CellValue::ofText("'TRUE")},
        {"'=1+1", CellValue::ofText("=1+1"), CellValue::ofText("'=1+1")},
        // Only an entry becomes a formula; data never does.
        {"=SUM(A1:A3)", CellValue::ofFormula("SUM(A1:A3)"), CellValue::ofText("=SUM(A1:A3)")},
        {"=cmd|' /C calc'!A0", CellValue::ofFormula("cmd|' /C calc'!A0"),
         CellValue::ofText("=cmd|' /C calc'!A0")},
        {"=IF(A1=\"(\",1,2)", CellValue::ofFormula("IF(A1=\"(\",1,2)"),
         CellValue::ofText("=IF(A1=\"(\",1,2)")},
        // Formulas the file could not hold are refused as entries.
        {"=", refused, CellValue::ofText("=")},
        {"=SUM(A1", refused, CellValue::ofText("=SUM(A1")},
        {"=A1)", refused, CellValue::ofText("=A1)")},
        {"=\"open", refused, CellValue::ofText("=\"open")},
        {"=1+", refused, CellValue::ofText("=1+")},
        {"=1+" + std::string(8190, '1'), refused,
         CellValue::ofText("=1+" + std::string(8190, '1'))},
        {"", CellValue::empty(), CellValue::empty()},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(typeEntry(r.text), r.entry) << "entry: " << r.text;
        EXPECT_EQ(typeData(r.text), r.data) << "data: " << r.text;
    }
}

void expectCases(const std::vector<typedcases::Case>& cases, const TypingLocale& locale) {
    for (const auto& c : cases) {
        const CellValue data = zel::workbook::typeData(c.text, locale);
        EXPECT_EQ(data, c.value) << "\"" << c.text << "\" became " << describe(data);
        // An entry types the same way.
        EXPECT_EQ(zel::workbook::typeEntry(c.text, locale), c.value) << c.text;
    }
}

TEST(TypedInput, TheGrammarMonthFirst) {
    expectCases(typedcases::monthFirst(), TypingLocale::c());
}

TEST(TypedInput, TheGrammarDayFirst) {
    expectCases(typedcases::dayFirst(), typedcases::dayFirstPound());
}

TEST(TypedInput, TheGrammarCommaDecimal) {
    expectCases(typedcases::commaDecimal(), typedcases::german());
}

TEST(TypedInput, TheLocalesOwnSeparatorSymbolAndMonthNames) {
    // As de_DE writes them: "31.12.2004", "5 €", "Dez", "1.234,5".
    const TypingLocale de = typedcases::german();
    const std::string euro = "#,##0\\ [$€]";
    const std::vector<typedcases::Case> cases = {
        {"31.12.2004", typedcases::num(38352, fmt::kDate)},
        {"31/12/2004", typedcases::num(38352, fmt::kDate)},
        {"12/31/2004", typedcases::txt("12/31/2004")},
        {"31.12.", typedcases::txt("31.12.")},
        {"5 €", typedcases::num(5, euro)},
        {"5€", typedcases::num(5, euro)},
        {"-5,50 €", typedcases::num(-5.5, "#,##0.00\\ [$€]")},
        {"-5.50 €", typedcases::txt("-5.50 €")}, // decimals are ","
        {"€5", typedcases::txt("€5")},
        {"$5", typedcases::num(5, "$#,##0")},
        {"31-Dez-2004", typedcases::num(38352, fmt::kNamedMonthDate)},
        {"1-MÄRZ-2004", typedcases::num(38047, fmt::kNamedMonthDate)},
        {"10 Dez 2004", typedcases::num(38331, fmt::kNamedMonthDate)},
        {"1 märz 04", typedcases::num(38047, fmt::kNamedMonthDate)},
        {"31-Dec-2004", typedcases::num(38352, fmt::kNamedMonthDate)},
        {"31-Foo-2004", typedcases::txt("31-Foo-2004")},
    };
    expectCases(cases, de);

    // Year first, as sv_SE writes dates: "2004-12-31" and no other order;
    // a comma for decimals and a narrow space between thousands.
    TypingLocale sv;
    sv.order = TypingLocale::DateOrder::YearMonthDay;
    sv.dateSeparator = '-';
    sv.decimal = ",";
    sv.thousands = "\u202F";
    expectCases({{"2004-12-31", typedcases::num(38352, fmt::kIsoDate)},
                 {"04/12/31", typedcases::num(38352, fmt::kDate)},
                 {"12/31/2004", typedcases::txt("12/31/2004")},
                 {"31/12/2004", typedcases::txt("31/12/2004")},
                 {"1\u202F234,5", typedcases::num(1234.5)},
                 {"1 234,5", typedcases::txt("1 234,5")},
                 {"1,234", typedcases::num(1.234)},
                 {"1.234", typedcases::txt("1.234")}},
                sv);

    // No thousands separator at all: groups are not read.
    TypingLocale none = TypingLocale::c();
    none.decimal = ",";
    none.thousands.clear();
    expectCases({{"1234,5", typedcases::num(1234.5)},
                 {"1,234,5", typedcases::txt("1,234,5")},
                 {"1.234,5", typedcases::txt("1.234,5")}},
                none);
}

TEST(TypedInput, TheCLocaleFromTheEnvironmentIsMonthFirstWithTheDollarOnly) {
    // The tests run under C or C.UTF-8 (the only locales a build machine
    // is sure to have): month first, "/", no symbol of its own.
    const TypingLocale& l = zel::workbook::userTypingLocale();
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang)
        lang = std::getenv("LANG");
    const std::string name = lang ? lang : "";
    if (!name.empty() && name.rfind("C", 0) != 0 && name != "POSIX")
        GTEST_SKIP() << "the environment names the locale " << name;
    EXPECT_EQ(l.decimal, ".");
    EXPECT_EQ(l.thousands, ",");
    EXPECT_EQ(l.order, TypingLocale::DateOrder::MonthDayYear);
    EXPECT_EQ(l.dateSeparator, '/');
    EXPECT_EQ(l.currency, "");
    EXPECT_EQ(zel::workbook::typeData("12/31/2004"), CellValue::ofNumber(38352, "m/d/yyyy"));
    EXPECT_EQ(zel::workbook::typeData("1,234.5"), CellValue::ofNumber(1234.5));
}

// Locales made for the test (a build machine need not have them): what
// each says about numbers, dates and currency.
TEST(TypedInput, TheEnvironmentsLocaleGivesSeparatorsOrderSymbolAndMonths) {
    workbooktest::TempFolder dir;
    struct {
        const char* name;
        const char* decimal;
        const char* thousands;
        TypingLocale::DateOrder order;
        char separator;
        const char* currency;
        bool after;
        const char* december; // its short name, folded
    } rows[] = {
        {"de_DE", ",", ".", TypingLocale::DateOrder::DayMonthYear, '.', "€", true, "dez"},
        {"sv_SE", ",", "\u202F", TypingLocale::DateOrder::YearMonthDay, '-', "kr", true, "dec"},
        {"en_US", ".", ",", TypingLocale::DateOrder::MonthDayYear, '/', "$", false, "dec"},
    };
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    for (const auto& r : rows) {
        const std::string name = std::string(r.name) + ".UTF-8";
        if (workbooktest::run({"localedef", "-i", r.name, "-f", "UTF-8", dir.file(name)}) != 0)
            GTEST_SKIP() << "localedef cannot make " << name << " here";
        setenv("LOCPATH", dir.path().c_str(), 1);
        setenv("LC_ALL", name.c_str(), 1);
        const TypingLocale l = TypingLocale::fromEnvironment();
        unsetenv("LOCPATH");
        before ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
        EXPECT_EQ(l.decimal, r.decimal) << name;
        EXPECT_EQ(l.thousands, r.thousands) << name;
        EXPECT_EQ(l.order, r.order) << name;
        EXPECT_EQ(l.dateSeparator, r.separator) << name;
        EXPECT_EQ(l.currency, r.currency) << name;
        EXPECT_EQ(l.currencyAfter, r.after) << name;
        ASSERT_EQ(l.monthNames.size(), 24u) << name;
        EXPECT_EQ(l.monthNames[23], r.december) << name;
    }
    // A locale that does not exist is the C locale's.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    const TypingLocale none = TypingLocale::fromEnvironment();
    before ? setenv("LC_ALL", saved.c_str(), 1) : unsetenv("LC_ALL");
    EXPECT_EQ(none.decimal, ".");
    EXPECT_EQ(none.thousands, ",");
    EXPECT_EQ(none.order, TypingLocale::DateOrder::MonthDayYear);
    EXPECT_EQ(none.currency, "");
}

TEST(TypedInput, NumbersKeepTheirValueExactly) {
    EXPECT_EQ(typeData("0.1").number, 0.1);
    EXPECT_EQ(typeData("-1,234,567.125").number, -1234567.125);
    EXPECT_EQ(typeData("9007199254740993").number, 9007199254740992.0); // nearest double
    EXPECT_FALSE(std::signbit(typeData("-0.000").number));
    // A percentage is its decimal text moved two places, not a division.
    EXPECT_EQ(typeData("0.1%").number, 0.001);
    EXPECT_EQ(typeData("7.3%").number, 0.073);
    EXPECT_FALSE(std::signbit(typeData("-0%").number));
    EXPECT_FALSE(std::signbit(typeData("($0.00)").number));
}

} // namespace
