// What a text becomes in a cell: as an entry of a workbook definition, and
// as a field of captured or imported data.
#include "platform/workbook/TypedInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zel::workbook::CellKind;
using zel::workbook::CellValue;
using zel::workbook::typeData;
using zel::workbook::typeEntry;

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
        {"1e5", CellValue::ofText("1e5"), CellValue::ofText("1e5")},
        {"12%", CellValue::ofText("12%"), CellValue::ofText("12%")},
        {"$5", CellValue::ofText("$5"), CellValue::ofText("$5")},
        {"1 000", CellValue::ofText("1 000"), CellValue::ofText("1 000")},
        {"-", CellValue::ofText("-"), CellValue::ofText("-")},
        {".", CellValue::ofText("."), CellValue::ofText(".")},
        {"1" + std::string(400, '0'), CellValue::ofText("1" + std::string(400, '0')),
         CellValue::ofText("1" + std::string(400, '0'))}, // beyond a double
        // Dates and times stay text.
        {"12/31/2024", CellValue::ofText("12/31/2024"), CellValue::ofText("12/31/2024")},
        {"2024-12-31", CellValue::ofText("2024-12-31"), CellValue::ofText("2024-12-31")},
        {"12:30", CellValue::ofText("12:30"), CellValue::ofText("12:30")},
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
        {"=1+\x01", refused, CellValue::ofText("=1+\x01")},
        {"=1+" + std::string(8190, '1'), refused,
         CellValue::ofText("=1+" + std::string(8190, '1'))},
        {"", CellValue::empty(), CellValue::empty()},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(typeEntry(r.text), r.entry) << "entry: " << r.text;
        EXPECT_EQ(typeData(r.text), r.data) << "data: " << r.text;
    }
}

TEST(TypedInput, NumbersKeepTheirValueExactly) {
    EXPECT_EQ(typeData("0.1").number, 0.1);
    EXPECT_EQ(typeData("-1,234,567.125").number, -1234567.125);
    EXPECT_EQ(typeData("9007199254740993").number, 9007199254740992.0); // nearest double
    EXPECT_FALSE(std::signbit(typeData("-0.000").number));
}

} // namespace
