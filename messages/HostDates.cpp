#include "messages/HostDates.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace zel::msg {

namespace {

// ---------------------------------------------------------------- pieces

// A year as written: two digits are 1930 to 2029, as users write them.
int fullYear(const QString& digits) {
    const int y = digits.toInt();
    if (digits.size() > 2)
        return y;
    return y < 30 ? 2000 + y : 1900 + y;
}

// The month a name stands for (1 to 12), 0 for none: the English names and
// their first three letters ("SEPT" too), and the locale's own names, in
// any case, a trailing "." left out.
int monthNumber(QString name, const QLocale& locale) {
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.size() < 3)
        return 0;
    static const std::array<const char*, 12> english = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    const QString lower = name.toLower();
    for (int m = 1; m <= 12; ++m) {
        const QString full = QString::fromLatin1(english[static_cast<size_t>(m - 1)]);
        if (lower == full || lower == full.left(3) || (m == 9 && lower == QLatin1String("sept")))
            return m;
    }
    for (int m = 1; m <= 12; ++m) {
        for (QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            for (QString known : {locale.monthName(m, type), locale.standaloneMonthName(m, type)}) {
                if (known.endsWith(QLatin1Char('.')))
                    known.chop(1);
                if (!known.isEmpty() && lower == known.toLower())
                    return m;
            }
        }
    }
    return 0;
}

constexpr int kMsPerHour = 3600000;

// A time of day as hosts write it: "9:05", "09:05:30", "09:05:30.250",
// "1:05 PM", "1:05PM", "1:05 p.m."; the milliseconds since midnight.
std::optional<int> readTime(const QString& text) {
    static const QRegularExpression time(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d+))?)?"
                       "(?:\\s*([AaPp])\\.?[Mm]\\.?)?$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const int ms =
        m.captured(4).isEmpty() ? 0 : QString(m.captured(4) + QStringLiteral("00")).left(3).toInt();
    if (!m.captured(5).isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool pm = m.captured(5).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return hour * kMsPerHour + minute * 60000 + second * 1000 + ms;
}

// A date in one of the forms hosts write, without a time of day.
QDate readHostDateOnly(const QString& text, const QLocale& locale) {
    static const QRegularExpression yearFirst(
        QStringLiteral("^(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression numbers(
        QStringLiteral("^(\\d{1,2})([-/])(\\d{1,2})\\2(\\d{2}|\\d{4})$"));
    static const QRegularExpression dayName(QStringLiteral(
        "^(\\d{1,2})\\s*[-/ .]?\\s*([A-Za-z]{3,9}\\.?)\\s*[-/ .,]?\\s*(\\d{2}|\\d{4})$"));
    static const QRegularExpression nameDay(QStringLiteral(
        "^([A-Za-z]{3,9}\\.?)\\s*[-/ ]?\\s*(\\d{1,2})(?:,\\s*|\\s+|[-/])(\\d{2}|\\d{4})$"));
    QRegularExpressionMatch m = yearFirst.match(text);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    m = numbers.match(text);
    if (m.hasMatch()) {
        const int a = m.captured(1).toInt();
        const int b = m.captured(3).toInt();
        const int year = fullYear(m.captured(4));
        const bool dayFirst = writesDayFirst(locale);
        const QDate preferred = dayFirst ? QDate(year, b, a) : QDate(year, a, b);
        return preferred.isValid() ? preferred : dayFirst ? QDate(year, a, b) : QDate(year, b, a);
    }
    m = dayName.match(text);
    if (m.hasMatch()) {
        const int month = monthNumber(m.captured(2), locale);
        return month ? QDate(fullYear(m.captured(3)), month, m.captured(1).toInt()) : QDate();
    }
    m = nameDay.match(text);
    if (m.hasMatch()) {
        const int month = monthNumber(m.captured(1), locale);
        return month ? QDate(fullYear(m.captured(3)), month, m.captured(2).toInt()) : QDate();
    }
    return {};
}

// The forms hosts write, with a time of day after or before the date.
std::optional<QDateTime> readHostForms(const QString& t, const QLocale& locale) {
    static const QString timePart =
        QStringLiteral("\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?(?:\\s*[AaPp]\\.?[Mm]\\.?)?");
    static const QRegularExpression timeAfter(QStringLiteral("^(.+?)(?:\\s+|(?<=\\d)T)(") +
                                              timePart + QStringLiteral(")$"));
    static const QRegularExpression timeBefore(QStringLiteral("^(") + timePart +
                                               QStringLiteral(")\\s+(.+)$"));
    if (const QDate date = readHostDateOnly(t, locale); date.isValid())
        return QDateTime(date, QTime(0, 0));
    for (const QRegularExpression* form : {&timeAfter, &timeBefore}) {
        const QRegularExpressionMatch m = form->match(t);
        if (!m.hasMatch())
            continue;
        const bool after = form == &timeAfter;
        const QDate date = readHostDateOnly(m.captured(after ? 1 : 2).trimmed(), locale);
        const std::optional<int> ms = readTime(m.captured(after ? 2 : 1));
        if (date.isValid() && ms)
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(*ms));
    }
    return std::nullopt;
}

// ------------------------------------------------------ the locale's forms

// The date formats of the locale with both year widths, and "dd MMM yyyy";
// and the times of day that may follow a date.
struct Formats {
    QStringList dates;
    QStringList times;
};

Formats makeFormats(const QLocale& locale) {
    Formats out;
    for (QString f :
         {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat)}) {
        out.dates << f;
        if (f.contains(QLatin1String("yyyy")))
            out.dates << QString(f).replace(QLatin1String("yyyy"), QLatin1String("yy"));
        else if (f.contains(QLatin1String("yy")))
            out.dates << QString(f).replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    out.dates << QStringLiteral("dd MMM yyyy");
    out.times = {locale.timeFormat(QLocale::ShortFormat),
                 locale.timeFormat(QLocale::LongFormat),
                 QStringLiteral("HH:mm"),
                 QStringLiteral("HH:mm:ss"),
                 QStringLiteral("h:mm AP"),
                 QStringLiteral("h:mm:ss AP")};
    return out;
}

// The formats of the locale asked for last (a sort asks with one locale
// for every cell).
const Formats& formatsOf(const QLocale& locale) {
    static QLocale cachedFor = QLocale::c();
    static Formats cached = makeFormats(cachedFor);
    if (!(locale == cachedFor)) {
        cachedFor = locale;
        cached = makeFormats(locale);
    }
    return cached;
}

QDate readLocaleDateOnly(const QString& text, const QLocale& locale, const Formats& formats) {
    for (const QString& d : formats.dates) {
        QDate date = locale.toDate(text, d);
        if (!date.isValid())
            continue;
        // A two-digit year below 30 is of this century, as users write them.
        if (!d.contains(QLatin1String("yyyy")) && date.year() < 1930)
            date = date.addYears(100);
        return date;
    }
    return {};
}

// A time of day is the part from the first word holding ":" on.
std::optional<QDateTime> readLocaleForms(const QString& t, const QLocale& locale) {
    const Formats& formats = formatsOf(locale);
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        const QDate date = readLocaleDateOnly(t, locale, formats);
        if (!date.isValid())
            return std::nullopt;
        return QDateTime(date, QTime(0, 0));
    }
    const qsizetype space = t.lastIndexOf(QLatin1Char(' '), colon);
    if (space < 0)
        return std::nullopt;
    const QDate date = readLocaleDateOnly(t.left(space).trimmed(), locale, formats);
    if (!date.isValid())
        return std::nullopt;
    const QString timeText = t.mid(space + 1);
    for (const QString& f : formats.times) {
        const QTime time = locale.toTime(timeText, f);
        if (time.isValid())
            return QDateTime(date, time);
    }
    return std::nullopt;
}

} // namespace

bool writesDayFirst(const QLocale& locale) {
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    qsizetype day = -1;
    qsizetype month = -1;
    for (qsizetype i = 0; i < f.size();) {
        qsizetype run = 1;
        while (i + run < f.size() && f.at(i + run) == f.at(i))
            ++run;
        // "d" and "dd" are the day ("ddd" and on the weekday); "M" and "MM"
        // the month's number ("MMM" and on its name).
        if (f.at(i) == QLatin1Char('d') && run <= 2 && day < 0)
            day = i;
        else if (f.at(i) == QLatin1Char('M') && run <= 2 && month < 0)
            month = i;
        i += run;
    }
    return day >= 0 && month >= 0 && day < month;
}

std::optional<QDateTime> readHostDate(const QString& text, const QLocale& locale) {
    const QString t = text.simplified();
    if (t.isEmpty() || std::none_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    if (std::optional<QDateTime> host = readHostForms(t, locale))
        return host;
    return readLocaleForms(t, locale);
}

} // namespace zel::msg
