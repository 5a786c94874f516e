/*
 * Turns a cell's UTF-8 text into a typed value as the spreadsheet types data: a plain number under
 * the locale's separators, TRUE or FALSE, then percent, exponent, bracketed negative, currency,
 * date, time and date-time forms, each with its number format, and otherwise text. The locale's
 * decimal and thousands separators, date order and separator, currency symbol and month names are
 * read once from the process environment through newlocale and nl_langinfo_l and cached. typeEntry
 * adds the rules of typed entry: a leading apostrophe keeps text, and a leading "=" makes a
 * formula once checkFormula accepts its length, characters, quotes and brackets. Each reader
 * returns nullopt when its form does not match, and the caller tries the next.
 */
#include "platform/workbook/TypedInput.h"

#include "platform/workbook/SheetLimits.h"
#include "platform/workbook/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace zel::workbook {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only the space character is trimmed; a tab or other white space stays and makes a number read as
// text.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The digits of an integer part, with its thousands separators removed when
// they stand between groups of three digits after a first group of one to
// three.
std::optional<std::string> plainIntegerPart(std::string_view s, std::string_view thousands) {
    // Plain digits, an empty part among them, pass through as they are, so ".5" can be read;
    // decimalValue refuses a text with both parts empty.
    if (!std::all_of(s.begin(), s.end(), isDigit)) {
        if (thousands.empty() || s.find(thousands) == std::string_view::npos)
            return std::nullopt;
        std::string out;
        for (size_t start = 0;;) {
            const size_t sep = s.find(thousands, start);
            // When sep is npos, sep - start still makes substr take the rest of the text.
            const std::string_view group = s.substr(start, sep - start);
            const bool first = start == 0;
            // Example with ",": "1,234,567" gives 1234567; "12,34" fails as a later group is not
            // three digits, and "1234,567" fails as the first group has four.
            if (group.empty() || group.size() > 3 || (!first && group.size() != 3) ||
                !std::all_of(group.begin(), group.end(), isDigit))
                return std::nullopt;
            out += group;
            if (sep == std::string_view::npos)
                return first ? std::nullopt : std::optional<std::string>(out);
            start = sep + thousands.size();
        }
    }
    return std::string(s);
}

// The locale's decimal separator, "." when it names none.
std::string_view decimalPoint(const TypingLocale& locale) {
    return locale.decimal.empty() ? std::string_view(".") : std::string_view(locale.decimal);
}

// The double nearest to a plain decimal text (digits, at most one ".", an
// exponent), when it is finite.
std::optional<double> toDouble(std::string_view plain) {
    double value = 0;
    // from_chars reads the general form without regard to the C locale and rounds to nearest; an
    // out-of-range value sets ec, and the end check refuses trailing text.
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The value of digits with optional thousands separators and an optional
// decimal separator with decimals, as the locale writes them, unsigned,
// times ten to the `shift`; and whether decimals were written.
std::optional<double> decimalValue(std::string_view s, const TypingLocale& locale,
                                   bool* decimalsWritten = nullptr, int shift = 0) {
    const std::string_view point = decimalPoint(locale);
    // Only the first decimal separator splits; a second one lands in the decimals and fails the
    // digit check.
    const size_t at = s.find(point);
    const std::string_view whole = s.substr(0, at);
    const std::string_view decimals =
        at == std::string_view::npos ? std::string_view{} : s.substr(at + point.size());
    if (whole.empty() && decimals.empty())
        return std::nullopt;
    // Thousands separators are accepted only in the whole part.
    auto integer = plainIntegerPart(whole, locale.thousands);
    if (!integer || !std::all_of(decimals.begin(), decimals.end(), isDigit))
        return std::nullopt;
    if (decimalsWritten)
        *decimalsWritten = !decimals.empty();
    // from_chars reads the plain decimal text exactly as written.
    std::string plain = std::move(*integer);
    // The number is rebuilt in C form whatever the locale writes: under decimal "," and thousands
    // ".", "1.234,5" becomes "1234.5".
    if (at != std::string_view::npos)
        plain += "." + std::string(decimals);
    // The shift is written as an exponent, so "12.5%" is parsed as "12.5e-2" and gives the double
    // nearest 0.125, with no second rounding from a division.
    if (shift != 0)
        plain += "e" + std::to_string(shift);
    return toDouble(plain);
}

// The value with its sign; never a negative zero.
double signedValue(double value, bool negative) {
    // Both -0 and +0 return +0.0.
    if (value == 0)
        return 0.0;
    return negative ? -value : value;
}

// A leading "+" or "-": removed, and whether it was "-".
bool takeSign(std::string_view& s, bool& negative) {
    if (s.empty() || (s.front() != '+' && s.front() != '-'))
        return false;
    negative = s.front() == '-';
    s.remove_prefix(1);
    return true;
}

// "1E3", "-1.5e-3": a mantissa without thousands separators, "E" or "e",
// and a whole exponent with an optional sign.
std::optional<CellValue> readExponent(std::string_view s, const TypingLocale& locale) {
    bool negative = false;
    // The sign is optional and is taken off before "E" is looked for.
    takeSign(s, negative);
    const size_t e = s.find_first_of("Ee");
    if (e == std::string_view::npos)
        return std::nullopt;
    const std::string_view mantissa = s.substr(0, e);
    std::string_view exponent = s.substr(e + 1);
    bool expNegative = false;
    takeSign(exponent, expNegative);
    const std::string_view point = decimalPoint(locale);
    const size_t at = mantissa.find(point);
    const std::string_view whole = mantissa.substr(0, at);
    const std::string_view decimals =
        at == std::string_view::npos ? std::string_view{} : mantissa.substr(at + point.size());
    // Unlike a plain number, the mantissa takes no thousands separators, and the exponent needs
    // digits: "1,000E3" and "1E" are not read here.
    if ((whole.empty() && decimals.empty()) || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(decimals.begin(), decimals.end(), isDigit) || exponent.empty() ||
        !std::all_of(exponent.begin(), exponent.end(), isDigit))
        return std::nullopt;
    // Always builds whole "." decimals "e" exponent: "5E3" becomes "5.e3" and ".5E1" becomes
    // ".5e1", both forms from_chars reads.
    const std::string plain = std::string(whole) + "." + std::string(decimals) + "e" +
                              (expNegative ? "-" : "") + std::string(exponent);
    const auto value = toDouble(plain);
    if (!value)
        return std::nullopt;
    return CellValue::ofNumber(signedValue(*value, negative), std::string(formats::kScientific));
}

// "50%", "-12.5%": the number / 100, exactly as its decimal text says.
std::optional<CellValue> readPercent(std::string_view s, const TypingLocale& locale) {
    if (!endsWith(s, "%"))
        return std::nullopt;
    // The sign is taken after "%" is removed, so "-12.5%" reads; "%" alone leaves empty text that
    // decimalValue refuses.
    s.remove_suffix(1);
    bool negative = false;
    takeSign(s, negative);
    bool decimals = false;
    // Example: "12.5%" gives 0.125 with the decimals format, "50%" gives 0.5 with the plain
    // percent format.
    const auto value = decimalValue(s, locale, &decimals, -2);
    if (!value)
        return std::nullopt;
    return CellValue::ofNumber(
        signedValue(*value, negative),
        std::string(decimals ? formats::kPercentDecimals : formats::kPercent));
}

// A symbol a currency format can hold in its brackets.
bool usableSymbol(std::string_view symbol) {
    // A symbol holding a bracket, a quote, a backslash, a digit or a space is not used, as it is
    // placed unquoted inside "[$...]" next to the number.
    return !symbol.empty() && symbol.find_first_of("[]\"\\0123456789 ") == std::string_view::npos;
}

std::string currencyFormat(std::string_view symbol, bool after, bool decimals) {
    const std::string number = decimals ? "#,##0.00" : "#,##0";
    if (after)
        return number + "\\ [$" + std::string(symbol) + "]";
    if (symbol == "$")
        return "$" + number;
    return "[$" + std::string(symbol) + "]" + number;
}

// "$5.00", "-$5", "$-5", "($5)", or "5 €" under a locale that puts its
// symbol after the amount.
std::optional<CellValue> readCurrency(std::string_view s, const TypingLocale& locale) {
    bool negative = false;
    // Brackets need something inside; they mark a negative and rule out a sign before the symbol.
    const bool bracket = s.size() > 2 && s.front() == '(' && s.back() == ')';
    if (bracket)
        s = s.substr(1, s.size() - 2);
    const bool signedBefore = !bracket && takeSign(s, negative);
    const std::string_view own =
        usableSymbol(locale.currency) ? std::string_view(locale.currency) : std::string_view{};
    std::string_view symbol;
    bool after = false;
    // "$" is read under any locale; the locale's own symbol only on the side the locale writes it.
    if (startsWith(s, "$")) {
        symbol = "$";
    } else if (!own.empty() && !locale.currencyAfter && startsWith(s, own)) {
        symbol = own;
    } else if (!own.empty() && locale.currencyAfter && endsWith(s, own)) {
        symbol = own;
        after = true;
    } else {
        return std::nullopt;
    }
    if (after) {
        s.remove_suffix(symbol.size());
        // One space between the amount and a trailing symbol is allowed, as in "5 €".
        if (endsWith(s, " "))
            s.remove_suffix(1);
    } else {
        s.remove_prefix(symbol.size());
        // With no sign before the symbol, one after it is taken: "$-5" is negative.
        if (!bracket && !signedBefore)
            takeSign(s, negative);
    }
    bool decimals = false;
    const auto value = decimalValue(s, locale, &decimals);
    if (!value)
        return std::nullopt;
    // Example: "($1,234.50)" gives -1234.5 with the format "$#,##0.00".
    return CellValue::ofNumber(signedValue(*value, negative || bracket),
                               currencyFormat(symbol, after, decimals));
}

// "(5)", "(1,234.50)": the negative of a plain number.
std::optional<CellValue> readBracketed(std::string_view s, const TypingLocale& locale) {
    // At least one character must stand inside the brackets: "(5)" gives -5, while "(-5)" fails,
    // as decimalValue takes no sign.
    if (s.size() < 3 || s.front() != '(' || s.back() != ')')
        return std::nullopt;
    const auto value = decimalValue(s.substr(1, s.size() - 2), locale);
    if (!value)
        return std::nullopt;
    return CellValue::ofNumber(signedValue(*value, true));
}

// ---------------------------------------------------------------------------
// Dates and times

struct Date {
    int year = 0, month = 0, day = 0;
    enum class Form { Numeric, Iso, NamedMonth } form = Form::Numeric;
};

// A whole number of `min` to `max` digits.
std::optional<int> digits(std::string_view s, size_t min, size_t max) {
    // Only digits pass, so a sign or a space fails; at most four digits keep the int far from
    // overflow.
    if (s.size() < min || s.size() > max || !std::all_of(s.begin(), s.end(), isDigit))
        return std::nullopt;
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// Four digits from 1900 on, or two that stand for 1930 to 2029.
std::optional<int> year(std::string_view s) {
    // Two digits pivot at 30: "29" is 2029, "30" is 1930. Four digits before 1900 are refused, and
    // three digits never match.
    if (auto two = digits(s, 2, 2))
        return *two < 30 ? 2000 + *two : 1900 + *two;
    if (auto four = digits(s, 4, 4); four && *four >= 1900)
        return four;
    return std::nullopt;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool validDate(const Date& d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    // February has 29 days in leap years; 1900 is divisible by 100 and not by 400, so 29/02/1900
    // is refused.
    return d.day <= days[d.month - 1] + (d.month == 2 && leapYear(d.year) ? 1 : 0);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int y, int m, int d) {
    // Counts years from March so that the leap day ends the year; era is the 400-year cycle and
    // doy the day within the March-based year. Example: 1970-01-01 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The day's serial number as the file format counts it: 1 for 1900-01-01,
// with the 29th of February 1900 the format counts but which never was, so
// that days from March 1900 on are counted from 1899-12-30.
double serial(const Date& d) {
    // Example: 1900-03-01 is 61 days after 1899-12-30 and stays 61; 1900-01-01 is 2 days after,
    // less one, giving 1.
    int64_t n = daysFromCivil(d.year, d.month, d.day) - daysFromCivil(1899, 12, 30);
    if (n < 61)
        --n;
    return static_cast<double>(n);
}

// The month a name stands for (1 to 12): English full or three-letter
// names, or the locale's own.
std::optional<int> monthNamed(std::string_view name, const TypingLocale& locale) {
    static const char* const english[] = {"january",   "february", "march",    "april",
                                          "may",       "june",     "july",     "august",
                                          "september", "october",  "november", "december"};
    // Names shorter than three letters never match, so "Ma" is no month.
    if (name.size() < 3)
        return std::nullopt;
    for (int i = 0; i < 12; ++i) {
        const std::string_view full = english[i];
        // Only a full English name or its first three letters: "Sept" is refused.
        if (text::equalNoCase(name, full) || text::equalNoCase(name, full.substr(0, 3)))
            return i + 1;
    }
    // monthNames holds the twelve full names and then the twelve abbreviations, so i % 12 maps
    // both halves to months 1 to 12.
    for (size_t i = 0; i < locale.monthNames.size(); ++i)
        if (text::equalNoCase(name, locale.monthNames[i]))
            return static_cast<int>(i % 12) + 1;
    return std::nullopt;
}

// The three parts of a text split at a separator, when it holds exactly
// two.
std::optional<std::array<std::string_view, 3>> threeParts(std::string_view s, char sep) {
    // Example: "1/2/3" gives "1", "2" and "3"; "1/2" and "1/2/3/4" give none; empty parts are
    // returned and fail later.
    const size_t a = s.find(sep);
    if (a == std::string_view::npos)
        return std::nullopt;
    const size_t b = s.find(sep, a + 1);
    if (b == std::string_view::npos || s.find(sep, b + 1) != std::string_view::npos)
        return std::nullopt;
    return std::array<std::string_view, 3>{s.substr(0, a), s.substr(a + 1, b - a - 1),
                                           s.substr(b + 1)};
}

std::optional<Date> numericDate(std::string_view s, char sep, const TypingLocale& locale) {
    const auto p = threeParts(s, sep);
    if (!p)
        return std::nullopt;
    Date d;
    std::optional<int> y, m, day;
    // The locale's order decides which part is which: "03/04/2024" is 3 April under day-month-year
    // and 4 March under month-day-year.
    switch (locale.order) {
    case TypingLocale::DateOrder::MonthDayYear:
        m = digits((*p)[0], 1, 2), day = digits((*p)[1], 1, 2), y = year((*p)[2]);
        break;
    case TypingLocale::DateOrder::DayMonthYear:
        day = digits((*p)[0], 1, 2), m = digits((*p)[1], 1, 2), y = year((*p)[2]);
        break;
    case TypingLocale::DateOrder::YearMonthDay:
        y = year((*p)[0]), m = digits((*p)[1], 1, 2), day = digits((*p)[2], 1, 2);
        break;
    }
    if (!y || !m || !day)
        return std::nullopt;
    d.year = *y, d.month = *m, d.day = *day;
    return d;
}

// Day, the month's name and year, with one separator between them.
std::optional<Date> dayNamedMonth(std::string_view s, char sep, const TypingLocale& locale) {
    const auto p = threeParts(s, sep);
    if (!p)
        return std::nullopt;
    const auto day = digits((*p)[0], 1, 2);
    const auto y = year((*p)[2]);
    // The month's name is looked up only once day and year have read.
    const auto m = day && y ? monthNamed((*p)[1], locale) : std::nullopt;
    if (!m)
        return std::nullopt;
    return Date{*y, *m, *day, Date::Form::NamedMonth};
}

std::optional<Date> readDate(std::string_view s, const TypingLocale& locale) {
    // Every form has two separators of one kind.
    int slashes = 0, dashes = 0, spaces = 0, own = 0;
    // A text without exactly two of some one separator cannot be a date, which passes over most
    // text quickly.
    for (char c : s) {
        slashes += c == '/';
        dashes += c == '-';
        spaces += c == ' ';
        own += c == locale.dateSeparator;
    }
    if (slashes != 2 && dashes != 2 && spaces != 2 && own != 2)
        return std::nullopt;
    std::optional<Date> d;
    // ISO: four digits of year, month, day.
    if (auto p = threeParts(s, '-'); p && (*p)[0].size() == 4) {
        const auto y = year((*p)[0]);
        const auto m = digits((*p)[1], 1, 2);
        const auto day = digits((*p)[2], 1, 2);
        if (y && m && day)
            d = Date{*y, *m, *day, Date::Form::Iso};
    }
    // The locale's order, with "/" or its own separator.
    if (!d)
        d = numericDate(s, '/', locale);
    // A locale separator such as "." gets a second numeric try; a dateSeparator of 0 stands for
    // none.
    if (!d && locale.dateSeparator != '/' && locale.dateSeparator != 0)
        d = numericDate(s, locale.dateSeparator, locale);
    // "31-Dec-2004", and "10 JAN 2004" as MultiValue hosts write dates.
    if (!d)
        d = dayNamedMonth(s, '-', locale);
    if (!d)
        d = dayNamedMonth(s, ' ', locale);
    // "Dec 31, 2004", "December 31 2004".
    if (!d) {
        if (auto p = threeParts(s, ' ')) {
            std::string_view dayText = (*p)[1];
            // The comma after the day is optional.
            if (endsWith(dayText, ","))
                dayText.remove_suffix(1);
            const auto day = digits(dayText, 1, 2);
            const auto y = year((*p)[2]);
            const auto m = day && y ? monthNamed((*p)[0], locale) : std::nullopt;
            if (m)
                d = Date{*y, *m, *day, Date::Form::NamedMonth};
        }
    }
    // Day ranges are checked only here, so a form that read "31/02/2024" gives no date rather than
    // letting the later forms try.
    if (!d || !validDate(*d))
        return std::nullopt;
    return d;
}

std::string_view dateFormat(Date::Form form) {
    switch (form) {
    case Date::Form::Iso:
        return formats::kIsoDate;
    case Date::Form::NamedMonth:
        return formats::kNamedMonthDate;
    default:
        return formats::kDate;
    }
}

struct Time {
    double fraction = 0; // of a day
    bool seconds = false;
};

// h:mm or h:mm:ss of a day.
std::optional<Time> readTime(std::string_view s) {
    const size_t a = s.find(':');
    if (a == std::string_view::npos)
        return std::nullopt;
    const size_t b = s.find(':', a + 1);
    const auto h = digits(s.substr(0, a), 1, 2);
    // Hours take one or two digits, minutes and seconds exactly two: "9:05" reads, "9:5" does not.
    const auto m = digits(s.substr(a + 1, b == std::string_view::npos ? b : b - a - 1), 2, 2);
    const auto sec =
        b == std::string_view::npos ? std::optional<int>(0) : digits(s.substr(b + 1), 2, 2);
    if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 59)
        return std::nullopt;
    // Example: "12:30" gives 45000 / 86400 = 0.5208 of a day, with the format without seconds.
    return Time{(*h * 3600 + *m * 60 + *sec) / 86400.0, b != std::string_view::npos};
}

std::optional<CellValue> readDateTime(std::string_view s, const TypingLocale& locale) {
    // Every form starts with a digit or a month's name.
    const char first = s.empty() ? ' ' : s.front();
    // OR-ing 0x20 lowercases an ASCII letter; a byte of 0x80 or above lets a non-ASCII month name
    // through.
    if (!isDigit(first) && !((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && !(first & 0x80))
        return std::nullopt;
    // Without ":" only a date can match.
    if (s.find(':') == std::string_view::npos) {
        const auto d = readDate(s, locale);
        if (!d)
            return std::nullopt;
        return CellValue::ofNumber(serial(*d), std::string(dateFormat(d->form)));
    }
    // The last space splits date from time, so "Dec 31, 2004 10:15" takes "10:15" as the time.
    const size_t space = s.rfind(' ');
    if (space == std::string_view::npos) {
        const auto t = readTime(s);
        if (!t)
            return std::nullopt;
        return CellValue::ofNumber(
            t->fraction, std::string(t->seconds ? formats::kTimeSeconds : formats::kTime));
    }
    const auto d = readDate(s.substr(0, space), locale);
    // The time is read only after the date has read, and both must read.
    const auto t = d ? readTime(s.substr(space + 1)) : std::nullopt;
    if (!t)
        return std::nullopt;
    return CellValue::ofNumber(
        serial(*d) + t->fraction,
        std::string(dateFormat(d->form)) + " " +
            std::string(t->seconds ? formats::kTimeSeconds : formats::kTime));
}

// The forms besides plain numbers and booleans, on a text without spaces
// around.
std::optional<CellValue> readTyped(std::string_view s, const TypingLocale& locale) {
    // Every form holds a digit, and only a month's name or a currency
    // symbol a letter besides an exponent's "E": most text is passed over
    // at a glance.
    bool digit = false, letter = false;
    // E and e are not counted as letters, so "1e5" counts as letter-free; a non-ASCII byte never
    // counts as one either.
    for (char c : s) {
        digit = digit || isDigit(c);
        const char lower = static_cast<char>(c | 0x20);
        letter = letter || (lower >= 'a' && lower <= 'z' && lower != 'e');
    }
    if (!digit)
        return std::nullopt;
    // With a letter, only a currency symbol or a month's name can account for it, so the purely
    // numeric forms are skipped.
    if (letter) {
        if (auto v = readCurrency(s, locale))
            return v;
        return readDateTime(s, locale);
    }
    // Tried in turn; the first form that reads wins.
    if (auto v = readPercent(s, locale))
        return v;
    if (auto v = readExponent(s, locale))
        return v;
    if (auto v = readBracketed(s, locale))
        return v;
    if (auto v = readCurrency(s, locale))
        return v;
    return readDateTime(s, locale);
}

// ---------------------------------------------------------------------------
// The locale

TypingLocale::DateOrder orderOf(std::string_view dateFormat, char& separator) {
    // "%m/%d/%y", "%d.%m.%Y", "%Y-%m-%d", "%D" (month first), "%F" (ISO).
    std::string fields;
    // The separator is the first character that is not a conversion after the first field and
    // before the third.
    separator = 0;
    for (size_t i = 0; i + 1 < dateFormat.size(); ++i) {
        if (dateFormat[i] != '%') {
            if (!fields.empty() && fields.size() < 3 && !separator)
                separator = dateFormat[i];
            continue;
        }
        char c = dateFormat[++i];
        // Modifiers and the flags -, _, 0, ^ and # after "%" are skipped to reach the conversion
        // letter.
        if (c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#')
            c = i + 1 < dateFormat.size() ? dateFormat[++i] : 0;
        if (c == 'D') {
            fields += "mdy", separator = '/';
        } else if (c == 'F') {
            fields += "ymd", separator = '-';
        } else if (c == 'd' || c == 'e') {
            fields += 'd';
        } else if (c == 'm') {
            fields += 'm';
        } else if (c == 'y' || c == 'Y' || c == 'C') {
            // A year written as %C%y adds one year field, not two.
            if (fields.find('y') == std::string::npos)
                fields += 'y';
        }
    }
    // Only "/", "-" and "." are kept; any other separator, or none, falls back to "/".
    if (separator != '/' && separator != '-' && separator != '.')
        separator = '/';
    // Example: "%d.%m.%Y" gives fields "dmy", day-month-year, with "."; "%Y-%m-%d" gives
    // year-month-day; anything else, such as "%m/%d/%y", month-day-year.
    if (fields.rfind("dm", 0) == 0)
        return TypingLocale::DateOrder::DayMonthYear;
    if (fields.rfind("y", 0) == 0)
        return TypingLocale::DateOrder::YearMonthDay;
    return TypingLocale::DateOrder::MonthDayYear;
}

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t len = lead < 0x80             ? 1
                           : (lead & 0xE0) == 0xC0 ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // A lead byte from 0x80 to 0xBF or of 0xF8 and above, or a sequence cut off at the end,
        // fails.
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// A separator of numbers the grammar can use: text, not a digit or sign.
bool usableSeparator(std::string_view s, bool utf8) {
    // Outside a UTF-8 codeset, a separator with bytes of 0x80 or above is refused, as model text
    // is UTF-8; digits, signs, brackets and "%" are refused, as the readers give them their own
    // meaning.
    return !s.empty() && validUtf8(s) &&
           (utf8 || std::none_of(s.begin(), s.end(), [](char c) { return c & 0x80; })) &&
           s.find_first_of("0123456789+-()%") == std::string_view::npos;
}

// The locale's decimal and thousands separators. A locale that writes no
// thousands separator (the C locale among them) keeps the "," of the C
// locale's grammar unless that is its decimal separator.
void readSeparators(std::string_view radix, std::string_view grouping, bool utf8,
                    TypingLocale& out) {
    if (usableSeparator(radix, utf8))
        out.decimal = std::string(radix);
    // A thousands separator equal to the decimal one is refused; otherwise the default is kept
    // unless it equals the decimal separator just read, so "1,5" is never read both ways.
    if (usableSeparator(grouping, utf8) && grouping != out.decimal)
        out.thousands = std::string(grouping);
    else if (out.thousands == out.decimal)
        out.thousands.clear();
}

} // namespace

TypingLocale TypingLocale::fromEnvironment() {
    TypingLocale out;
    // An empty name takes these categories from the environment; if the locale cannot be made,
    // every default stays.
    locale_t loc = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK | LC_TIME_MASK | LC_MONETARY_MASK, "",
                             static_cast<locale_t>(nullptr));
    if (!loc)
        return out;
    // The codeset name is compared exactly; any other spelling counts as not UTF-8.
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    readSeparators(nl_langinfo_l(RADIXCHAR, loc), nl_langinfo_l(THOUSEP, loc), utf8, out);
    out.order = orderOf(nl_langinfo_l(D_FMT, loc), out.dateSeparator);
    // "-" and the symbol for one written before the amount, "+" for one
    // after, "." for one that stands in for the decimal point.
    const std::string_view currency = nl_langinfo_l(CRNCYSTR, loc);
    // A symbol led by "." or a lone sign is not taken, nor, outside UTF-8, a symbol with bytes of
    // 0x80 or above.
    if (currency.size() > 1 && (currency[0] == '-' || currency[0] == '+') &&
        validUtf8(currency.substr(1)) &&
        (utf8 || std::none_of(currency.begin(), currency.end(), [](char c) { return c & 0x80; }))) {
        out.currency = std::string(currency.substr(1));
        out.currencyAfter = currency[0] == '+';
    }
    // Month names are kept only under UTF-8, as equalNoCase compares them with the model's UTF-8
    // text.
    if (utf8) {
        for (nl_item first : {MON_1, ABMON_1})
            for (int i = 0; i < 12; ++i)
                out.monthNames.push_back(text::foldCase(nl_langinfo_l(first + i, loc)));
    }
    // The strings nl_langinfo_l returns belong to loc, so all that is kept has been copied into
    // out before it is freed.
    freelocale(loc);
    return out;
}

const TypingLocale& userTypingLocale() {
    // Read once on first use; a later change to the environment is not seen.
    static const TypingLocale locale = TypingLocale::fromEnvironment();
    return locale;
}

std::optional<double> readNumber(std::string_view text, const TypingLocale& locale) {
    // Spaces around are allowed and a sign only before the digits: " -1,234.5 " reads -1234.5,
    // "1-" does not.
    std::string_view s = trimSpaces(text);
    bool negative = false;
    takeSign(s, negative);
    const auto value = decimalValue(s, locale);
    if (!value)
        return std::nullopt;
    return signedValue(*value, negative);
}

std::optional<bool> readBoolean(std::string_view text) {
    const std::string_view s = trimSpaces(text);
    // Compared without case: "true", "True" and "TRUE" all read.
    if (text::equalNoCase(s, "TRUE"))
        return true;
    if (text::equalNoCase(s, "FALSE"))
        return false;
    return std::nullopt;
}

CellValue typeData(std::string_view utf8) {
    return typeData(utf8, userTypingLocale());
}

CellValue typeData(std::string_view utf8, const TypingLocale& locale) {
    if (utf8.empty())
        return CellValue::empty();
    // Plain numbers come first, then booleans, then the other forms; text of spaces alone fails
    // them all.
    if (auto n = readNumber(utf8, locale))
        return CellValue::ofNumber(*n);
    if (auto b = readBoolean(utf8))
        return CellValue::ofBoolean(*b);
    if (auto v = readTyped(trimSpaces(utf8), locale))
        return std::move(*v);
    // The text is kept untrimmed when nothing reads.
    return CellValue::ofText(std::string(utf8));
}

std::optional<CellValue> typeEntry(std::string_view utf8) {
    return typeEntry(utf8, userTypingLocale());
}

std::optional<CellValue> typeEntry(std::string_view utf8, const TypingLocale& locale) {
    // A leading apostrophe forces text and is dropped: "'0012" keeps its zeros.
    if (!utf8.empty() && utf8.front() == '\'')
        return CellValue::ofText(std::string(utf8.substr(1)));
    if (!utf8.empty() && utf8.front() == '=') {
        // A formula that fails the checks gives no value at all rather than text.
        if (!checkFormula(utf8))
            return std::nullopt;
        // The "=" is not stored with the formula.
        return CellValue::ofFormula(std::string(utf8.substr(1)));
    }
    return typeData(utf8, locale);
}

bool checkFormula(std::string_view formula) {
    if (formula.size() < 2 || formula.front() != '=')
        return false;
    // An "=" followed only by spaces is no formula.
    if (trimSpaces(formula.substr(1)).empty())
        return false;
    // The limit counts characters, the "=" among them.
    if (text::characterCount(formula) > kMaxFormulaCharacters)
        return false;
    char quote = 0;
    long depth = 0;
    for (char c : formula) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes other than line feed are refused, tab and CR among them.
        if (u < 0x20 && c != '\n')
            return false;
        if (quote) {
            if (c == quote)
                quote = 0; // a doubled quote closes and opens again
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth < 0) {
            return false;
        }
    }
    // An unclosed quote or "(" fails too: "=SUM(A1" and "="abc" are refused.
    return quote == 0 && depth == 0;
}

} // namespace zel::workbook
