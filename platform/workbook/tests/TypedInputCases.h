// The grammar of typed values, as tables: what each text becomes as data
// under a locale, and whether LibreOffice, typing the same text under the
// matching language, makes the same of it. Every case where it does not is
// one that stays text here (a host code, a form only one program takes) or
// a day both programs count differently; the office check holds each row
// to its column.
#pragma once

#include "platform/workbook/TypedInput.h"

#include <string>
#include <string_view>
#include <vector>

namespace typedcases {

using zel::workbook::CellValue;
using zel::workbook::TypingLocale;
namespace fmt = zel::workbook::formats;

struct Case {
    std::string text;
    CellValue value;
    bool officeAgrees = true; // LibreOffice makes the same value of it
};

inline CellValue num(double v, std::string_view format = {}) {
    return CellValue::ofNumber(v, std::string(format));
}
inline CellValue txt(std::string_view s) {
    return CellValue::ofText(std::string(s));
}
inline std::string withTime(std::string_view date, std::string_view time) {
    return std::string(date) + " " + std::string(time);
}

// Month first, "$": the C locale's and English (USA) (language 1033).
inline const std::vector<Case>& monthFirst() {
    static const std::vector<Case> cases = {
        // What a user types, and a spreadsheet program sums.
        {"1E3", num(1000, fmt::kScientific)},
        {"50%", num(0.5, fmt::kPercent)},
        {"$5.00", num(5, "$#,##0.00")},
        {"12/31/2004", num(38352, fmt::kDate)},
        {"(5)", num(-5)},
        {"10:30", num(0.4375, fmt::kTime)},
        // Plain numbers as before, leading zeros included.
        {"42", num(42)},
        {"-1,234.5", num(-1234.5)},
        {"00123", num(123)},
        {"  7  ", num(7)},
        // Exponents.
        {"1e3", num(1000, fmt::kScientific)},
        {"1e+03", num(1000, fmt::kScientific)},
        {"1.5E-3", num(0.0015, fmt::kScientific)},
        {"-2E5", num(-200000, fmt::kScientific)},
        {".5e1", num(5, fmt::kScientific)},
        {" 1E3 ", num(1000, fmt::kScientific)},
        {"1E", txt("1E")},
        {"E3", txt("E3")},
        {"1E3.5", txt("1E3.5")},
        {"1E+", txt("1E+")},
        {"1,000E3", txt("1,000E3"), false}, // grouped digits before an exponent
        {"1E400", txt("1E400"), false},     // beyond a double
        // Percentages.
        {"2%", num(0.02, fmt::kPercent)},
        {"12.5%", num(0.125, fmt::kPercentDecimals)},
        {"-5%", num(-0.05, fmt::kPercent)},
        {"1,000%", num(10, fmt::kPercent)},
        {"%5", txt("%5")},
        {"%", txt("%")},
        {"(50%)", txt("(50%)")},
        {"5 %", txt("5 %"), false}, // a space before the sign
        // Currency: "$" only.
        {"$5", num(5, "$#,##0")},
        {"-$5", num(-5, "$#,##0")},
        {"$-5", num(-5, "$#,##0")},
        {"($5.00)", num(-5, "$#,##0.00")},
        {"$1,234.56", num(1234.56, "$#,##0.00")},
        {"$", txt("$")},
        {"($-5)", txt("($-5)")},
        {"-$-5", txt("-$-5")},
        {"£5", txt("£5")},          // another locale's symbol
        {"€5", txt("€5")},          // another locale's symbol
        {"5$", txt("5$"), false},   // the symbol after the amount
        {"$ 5", txt("$ 5"), false}, // a space after the symbol
        // Negative numbers in brackets.
        {"(1,234.50)", num(-1234.5)},
        {"(5", txt("(5")},
        {"5)", txt("5)")},
        {"()", txt("()")},
        {"-(5)", txt("-(5)")},
        // Dates with a year, month first.
        {"1/2/2004", num(37988, fmt::kDate)},
        {"12/31/04", num(38352, fmt::kDate)},
        {"3/1/1900", num(61, fmt::kDate)},
        {"2/29/2004", num(38046, fmt::kDate)},
        {"12/31/9999", num(2958465, fmt::kDate)},
        {"2004-12-31", num(38352, fmt::kIsoDate)},
        {"2004-1-5", num(37991, fmt::kIsoDate)},
        {"31-Dec-2004", num(38352, fmt::kNamedMonthDate)},
        {"31-December-04", num(38352, fmt::kNamedMonthDate)},
        {"Dec 31, 2004", num(38352, fmt::kNamedMonthDate)},
        {"December 31 2004", num(38352, fmt::kNamedMonthDate)},
        {"dec 31 2004", num(38352, fmt::kNamedMonthDate)},
        // The host's own forms: day, month's name, year. LibreOffice takes
        // them with dashes only under this language.
        {"10-JAN-2004", num(37996, fmt::kNamedMonthDate)},
        {"10 JAN 2004", num(37996, fmt::kNamedMonthDate), false},
        {"31 Dec 2004", num(38352, fmt::kNamedMonthDate), false},
        {"1 January 04", num(37987, fmt::kNamedMonthDate), false},
        {"10 JAN 2004 10:30", num(37996.4375, withTime(fmt::kNamedMonthDate, fmt::kTime)), false},
        {"10  JAN 2004", txt("10  JAN 2004")},
        {"10 JAN", txt("10 JAN")},
        {"10 JAN 4", txt("10 JAN 4")},
        {"32 JAN 2004", txt("32 JAN 2004")},
        {"10 JUN 1899", txt("10 JUN 1899")},
        {"10 XYZ 2004", txt("10 XYZ 2004")},
        {"10 JA 2004", txt("10 JA 2004")},
        {"JAN 10 2004 X", txt("JAN 10 2004 X")},
        // The two programs count January and February 1900 a day apart;
        // this is the file format's count.
        {"1/1/1900", num(1, fmt::kDate), false},
        // Not dates: no year, another order, a day that never was.
        {"3/4", txt("3/4"), false},
        {"1-2", txt("1-2")},
        {"1/2/3", txt("1/2/3"), false}, // a one-digit year
        {"31/12/2004", txt("31/12/2004")},
        {"12-31-2004", txt("12-31-2004")},
        {"2004/12/31", txt("2004/12/31")},
        {"1.2.2004", txt("1.2.2004")},
        {"Jan-5-2004", txt("Jan-5-2004")},
        {"Dec-2004", txt("Dec-2004"), false}, // no day
        {"Dec 2004", txt("Dec 2004"), false}, // no day
        {"12/32/2004", txt("12/32/2004")},
        {"13/31/2004", txt("13/31/2004")},
        {"2/29/2005", txt("2/29/2005")},
        {"2/29/1900", txt("2/29/1900")},
        {"12/31/1899", txt("12/31/1899"), false}, // before the file format's first day
        {"1/1/0001", txt("1/1/0001"), false},
        {"1/1/10000", txt("1/1/10000"), false},
        {"-12/31/2004", txt("-12/31/2004")},
        // Times of a day, h:mm and h:mm:ss.
        {"12:30", num(45000.0 / 86400, fmt::kTime)},
        {"10:30:15", num(37815.0 / 86400, fmt::kTimeSeconds)},
        {"0:00", num(0, fmt::kTime)},
        {"23:59:59", num(86399.0 / 86400, fmt::kTimeSeconds)},
        {"24:00", txt("24:00"), false}, // beyond a day
        {"25:30", txt("25:30"), false}, // beyond a day
        {"10:5", txt("10:5"), false},   // one digit of minutes
        {"10:30 PM", txt("10:30 PM"), false},
        {"10:30:15.5", txt("10:30:15.5"), false},
        {"10:60", txt("10:60")},
        {"1:2:3", txt("1:2:3"), false},
        // A date and a time.
        {"12/31/2004 10:30", num(38352.4375, withTime(fmt::kDate, fmt::kTime))},
        {"2004-12-31 10:30:15",
         num(38352 + 37815.0 / 86400, withTime(fmt::kIsoDate, fmt::kTimeSeconds))},
        {"2004-01-05T10:30", txt("2004-01-05T10:30"), false},
        // Other text.
        {"East", txt("East")},
        {"N/A", txt("N/A")},
        {"1 000", txt("1 000")},
        {"1,23", txt("1,23")},
    };
    return cases;
}

// Day first, with the pound: English (UK) (language 2057).
inline TypingLocale dayFirstPound() {
    TypingLocale l;
    l.order = TypingLocale::DateOrder::DayMonthYear;
    l.currency = "£";
    return l;
}

inline const std::vector<Case>& dayFirst() {
    static const std::vector<Case> cases = {
        {"31/12/2004", num(38352, fmt::kDate)},
        {"1/2/2004", num(38018, fmt::kDate)},
        {"31/12/04", num(38352, fmt::kDate)},
        {"2004-12-31", num(38352, fmt::kIsoDate)},
        {"31-Dec-2004", num(38352, fmt::kNamedMonthDate)},
        {"10 JAN 2004", num(37996, fmt::kNamedMonthDate)},
        {"10-jan-04", num(37996, fmt::kNamedMonthDate)},
        {"31/12/2004 10:30", num(38352.4375, withTime(fmt::kDate, fmt::kTime))},
        {"£5", num(5, "[$£]#,##0")},
        {"-£5.50", num(-5.5, "[$£]#,##0.00")},
        {"(£5)", num(-5, "[$£]#,##0")},
        {"$5", num(5, "$#,##0"), false}, // the dollar is taken in every locale
        {"12/31/2004", txt("12/31/2004")},
        {"31/12", txt("31/12"), false},
        {"50%", num(0.5, fmt::kPercent)},
        {"(5)", num(-5)},
        {"10:30", num(0.4375, fmt::kTime)},
    };
    return cases;
}

// A comma for decimals, a point between thousands, day first with ".",
// the euro after the amount and German month names: German (Germany)
// (language 1031), as de_DE writes them.
inline TypingLocale german() {
    TypingLocale l;
    l.decimal = ",";
    l.thousands = ".";
    l.order = TypingLocale::DateOrder::DayMonthYear;
    l.dateSeparator = '.';
    l.currency = "€";
    l.currencyAfter = true;
    for (const char* m :
         {"januar",    "februar", "märz",     "april",    "mai", "juni", "juli", "august",
          "september", "oktober", "november", "dezember", "jan", "feb",  "mär",  "apr",
          "mai",       "jun",     "jul",      "aug",      "sep", "okt",  "nov",  "dez"})
        l.monthNames.push_back(m);
    return l;
}

inline const std::vector<Case>& commaDecimal() {
    static const std::string euro = "#,##0\\ [$€]";
    static const std::string euroCents = "#,##0.00\\ [$€]";
    static const std::vector<Case> cases = {
        // Numbers the other way round.
        {"1,5", num(1.5)},
        {"1.234,56", num(1234.56)},
        {"1,234", num(1.234)},
        {"1.234", num(1234)},
        {"-1.234,5", num(-1234.5)},
        {"+3,5", num(3.5)},
        {"1.234.567,89", num(1234567.89)},
        {",5", num(0.5)},
        {"5,", num(5)},
        {"007", num(7)},
        {"(1,5)", num(-1.5)},
        {"(1.234,50)", num(-1234.5)},
        {"12,5%", num(0.125, fmt::kPercentDecimals)},
        {"1.000%", num(10, fmt::kPercent)},
        {"1,5E3", num(1500, fmt::kScientific)},
        {"-2,5e-3", num(-0.0025, fmt::kScientific)},
        // LibreOffice gives amounts of euros a plain number format.
        {"5,00 €", num(5, euroCents), false},
        {"-5,50 €", num(-5.5, euroCents), false},
        {"1.234,56 €", num(1234.56, euroCents), false},
        {"5 €", num(5, euro), false},
        // What the C locale reads, and groups out of place, stay text.
        {"1.5", txt("1.5")},
        {"1.23", txt("1.23")},
        {"1,234,5", txt("1,234,5")},
        {"1,234.5", txt("1,234.5")},
        {"1.5E3", txt("1.5E3")},
        {"1 234,5", txt("1 234,5")},
        {"1.2", txt("1.2")},
        {"12.2004", txt("12.2004")},
        // Dates keep the locale's forms beside the numbers.
        {"31.12.2004", num(38352, fmt::kDate)},
        {"1.2.2004", num(38018, fmt::kDate)},
        {"31.12.04", num(38352, fmt::kDate)},
        {"2004-12-31", num(38352, fmt::kIsoDate)},
        {"31-Dez-2004", num(38352, fmt::kNamedMonthDate)},
        {"10 Dez 2004", num(38331, fmt::kNamedMonthDate)},
        {"10 JAN 2004", num(37996, fmt::kNamedMonthDate)},
        {"31.12.2004 10:30", num(38352.4375, withTime(fmt::kDate, fmt::kTime))},
        {"10:30", num(0.4375, fmt::kTime)},
        {"31/12/2004", num(38352, fmt::kDate), false}, // "/" is taken in every locale
        {"3/4", txt("3/4")},
        {"1-2", txt("1-2")},
    };
    return cases;
}

} // namespace typedcases
